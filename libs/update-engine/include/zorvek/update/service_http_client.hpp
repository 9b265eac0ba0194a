#pragma once

#include "zorvek/core/error.hpp"
#include "zorvek/update/update_http_client.hpp"
#include "zorvek/update/update_service.hpp"

namespace zorvek::update {

// A new update client for one operation, from the stored `update_base_url` and
// `request_timeout_seconds` (loaded now) and a copy of the configured origin policy. A settings or client
// failure is returned as it is.
core::CoreResult<UpdateHttpClient> update_http_client(const UpdateService& service);

}  // namespace zorvek::update
