#pragma once

// An update plan shared by whoever works on it: the engine's current plan, a staged update, a download
// or an apply. A plan is never changed once made, so its holders share one instead of copying manifests
// of many thousand files.

#include <memory>

#include "zorvek/contract/update_plan.hpp"

namespace zorvek::update {

using SharedUpdatePlan = std::shared_ptr<const contract::UpdatePlan>;

}  // namespace zorvek::update
