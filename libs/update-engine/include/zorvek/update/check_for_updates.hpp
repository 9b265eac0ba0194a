#pragma once

#include <string_view>

#include "zorvek/contract/update_plan.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/update/update_service.hpp"

namespace zorvek::update {

// The operation code of a check ended by the cancellation flag.
inline constexpr std::string_view kCheckCancelOperation = "check.cancel";

// The update check: asks the update server for the current release, establishes that the answer can be
// trusted (the pointer, the manifest bytes against the pointer's digest before they are parsed, equal
// signature blocks, compatibility, the detached Ed25519 signature under the public update key), plans
// the update against the game folder and keeps the plan as the current plan. The engine moves
// `checking` -> `update_required` or `ready`. A check that cannot reach the server turns to the offline
// policy; any other failure leaves the engine `failed` and the current plan as it was. Refused at once,
// with no request, where the state machine does not take a new check (`failed`, `blocked` and the busy
// states).
//
// A check made while an update waits (`update_required`) replaces that plan when it succeeds. When it
// cannot reach the server, the waiting update stays: no offline policy, the engine back in
// `update_required`, the plan unchanged, and the error UPDATE_SERVER_UNAVAILABLE with the operation
// `kPendingUpdateKeptOperation` (its source naming the unreachable server's error).
//
// The check watches the cancellation flag, which it does not clear (the command that runs it does, as it
// starts): between its steps, while each document arrives, and between and while the game files are
// hashed (planning, the offline policy). A cancel ends the check within about a second with the
// cancellation error (operation "check.cancel"), a failure like any other: the engine is `failed`, the
// current plan and the installation are as they were.
//
// Runs as an engine operation (run_engine_operation): history rows left unfinished are failed first, and
// no failure leaves the engine `checking`.
core::CoreResult<SharedUpdatePlan> check_for_updates_flow(UpdateService& service);

// The operation code of the error of a check that could not reach the server and kept the waiting update.
inline constexpr std::string_view kPendingUpdateKeptOperation = "check.pending_update";

}  // namespace zorvek::update
