#pragma once

// The URLs of the update server's documents and files, each resolved under the client's origin and
// refused when it leaves it.

#include <string_view>

#include "zorvek/core/error.hpp"
#include "zorvek/update/update_http_client.hpp"
#include "zorvek/url/url.hpp"

namespace zorvek::update {

// A document's or file's URL text (a relative path such as "game/latest.json", or a full URL on the
// origin) resolved against the origin. A text starting with "/" is refused (MANIFEST_VALIDATION, "http.url").
core::CoreResult<url::Url> resolve_artifact_url(const UpdateHttpClient& client, std::string_view relative_url);

// "game/manifests/{version}.json" under the origin.
core::CoreResult<url::Url> release_manifest_url(const UpdateHttpClient& client, std::string_view version);

// The detached signature beside a manifest: the same URL with its final ".json" replaced by ".sig".
core::CoreResult<url::Url> detached_signature_url(const UpdateHttpClient& client, const url::Url& manifest_url);

}  // namespace zorvek::update
