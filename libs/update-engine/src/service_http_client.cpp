/*
 * Builds the update HTTP client from the stored settings' base URL and request timeout and the
 * service's origin policy, passing on any settings load failure.
 */
#include "zorvek/update/service_http_client.hpp"

#include <utility>

namespace zorvek::update {

core::CoreResult<UpdateHttpClient> update_http_client(const UpdateService& service) {
    auto settings = core::load_settings(service.settings_store());
    if (!settings.ok()) {
        return std::move(settings).failure();
    }
    return build_update_http_client(settings->update_base_url, settings->request_timeout_seconds,
                                    service.config().origin_policy);
}

}  // namespace zorvek::update
