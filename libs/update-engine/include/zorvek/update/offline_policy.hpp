#pragma once

#include <string>

#include "zorvek/contract/update_plan.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/update/update_service.hpp"

namespace zorvek::update {

// What an update check does when the update server cannot be reached (`unreachable`, an
// UPDATE_SERVER_UNAVAILABLE error): every installed file is verified in full, and only then is the
// setting consulted. A valid installation with offline play allowed moves the engine to `offline_ready`
// and gives the offline plan, kept as the current plan. Otherwise the engine is `blocked` and the error
// is "Update server is unavailable." (operation "offline.policy"), its diagnostic saying why and its
// source naming the unreachable server's error. A settings, database or path failure, and a cancel that
// `cancellation` sees while the files are verified (its cancellation error), are returned as they are,
// with no event: the check's frame then leaves `checking` (run_engine_operation).
core::CoreResult<SharedUpdatePlan> apply_offline_policy(UpdateService& service, const core::LauncherError& unreachable,
                                                        const CancellationWatch& cancellation);

// The source message naming the unreachable server's error: its code, ": ", its user message and its
// operation in parentheses.
std::string unreachable_server_source(const core::LauncherError& unreachable);

}  // namespace zorvek::update
