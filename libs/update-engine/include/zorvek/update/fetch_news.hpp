#pragma once

#include <vector>

#include "zorvek/contract/launcher_news.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/update/update_service.hpp"

namespace zorvek::update {

// The news the update server publishes (news/latest.json), in document order and unchanged: nothing is
// sorted, filtered by locale or expiry, or stored. The first item that breaks a news rule fails the
// whole fetch. An unreachable server is the transport's UPDATE_SERVER_UNAVAILABLE error; there is no
// offline fallback for news. Touches neither the state machine nor the current plan.
core::CoreResult<std::vector<contract::LauncherNews>> fetch_news(const UpdateService& service);

}  // namespace zorvek::update
