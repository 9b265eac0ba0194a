#pragma once

#include "zorvek/contract/game_manifest.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/update/update_service.hpp"
#include "zorvek/url/error.hpp"

namespace zorvek::update {

// Whether a verified manifest fits this launcher: its platform and architecture are this build's, its
// channel is the stored `update_channel`, its `base_url` lies on the update origin, and so does every
// file's URL (the origin joined with the file's `relative_url`; `base_url` is only checked, never used).
// The first failure is returned.
core::CoreResult<void> check_manifest_compatibility(const UpdateService& service,
                                                    const contract::GameManifest& manifest);

// MANIFEST_VALIDATION "Manifest URL is invalid." for a pointer's manifest_url that does not parse.
core::LauncherError parse_manifest_url(url::ParseError error);
// MANIFEST_VALIDATION "Manifest base URL is invalid." for a manifest's base_url that does not parse.
core::LauncherError parse_manifest_base_url(url::ParseError error);

}  // namespace zorvek::update
