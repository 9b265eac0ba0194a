/*
 * Gives the account commands the backend mode, a client built in that mode, and the text a failed
 * backend call answers with.
 */
#include "zorvek/shell/backend_access.hpp"

#include "zorvek/shell/launcher_app_state.hpp"
#include "zorvek/shell/launcher_environment.hpp"

namespace zorvek::shell {

// Production unless ZORVEK_LAUNCHER_DEV_CORE_API is on by environment_switch_on's rule. The
// variable is read again on every call.
bool backend_production_mode() {
    return !environment_switch_on(environment_variable("ZORVEK_LAUNCHER_DEV_CORE_API"));
}

core::LauncherErrorDto backend_error_record(const core::LauncherError& error) {
    core::LauncherErrorDto record = core::to_error_dto(error);
    record.message = error.user_message;
    return record;
}

std::string backend_error_text(const core::LauncherError& error) { return failure_text(backend_error_record(error)); }

// Only a non-retryable UpdateServerUnavailable counts as a refusal; a retryable one does not.
bool backend_refused(const core::LauncherError& error) {
    return error.kind == core::ErrorKind::UpdateServerUnavailable && !error.retryable;
}

zorvek::Result<backend::CoreApiClient, std::string> make_backend_client() {
    auto client = backend::new_core_api_client(backend_production_mode());
    if (!client.ok()) {
        return fail(backend_error_text(client.error()));
    }
    return std::move(client).value();
}

}  // namespace zorvek::shell
