#include "zorvek/shell/backend_access.hpp"

#include "zorvek/shell/launcher_environment.hpp"

namespace zorvek::shell {

bool backend_production_mode() {
    return !environment_switch_on(environment_variable("ZORVEK_LAUNCHER_DEV_CORE_API"));
}

std::string backend_error_text(const core::LauncherError& error) {
    return core::to_error_dto(error).code + ": " + error.user_message;
}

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
