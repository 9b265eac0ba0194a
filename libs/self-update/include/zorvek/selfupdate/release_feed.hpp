#pragma once

// The launcher's release feed: the JSON document its update endpoint serves, and the check that asks
// the endpoints for it.
//
//     {"version": "0.2.0", "notes": "...", "pub_date": "2025-03-01T12:00:00Z",
//      "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of the .minisig text>"}}}
//
// `name` stands for `version` when that is missing; without `platforms`, top-level `url` and
// `signature` are used. Of `platforms` the entry for this build's target is taken: first the key with
// the bundle kind (linux-x86_64-appimage), then the key without it (linux-x86_64).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorvek/common/result.hpp"
#include "zorvek/selfupdate/minisign.hpp"
#include "zorvek/selfupdate/pub_date.hpp"
#include "zorvek/selfupdate/updater_config.hpp"
#include "zorvek/url/url.hpp"

namespace zorvek::selfupdate {

// A newer launcher offered by the feed.
struct LauncherRelease {
    // The running launcher's version, against which the release was judged newer.
    std::string current_version;
    std::string version;
    std::optional<std::string> notes;
    std::optional<OffsetDateTime> pub_date;
    url::Url download_url;
    MinisignSignature signature;
};

// The feed keys this build looks up, in order.
std::vector<std::string> platform_keys();

// Reads a feed document: nothing when its version is not newer than `current_version`, else the release.
// Fails with a description when it is not a release feed, names no version that is SemVer (one leading
// "v" is allowed and dropped), or, for a newer release, has a pub_date that is not RFC 3339, no entry
// for `keys`, or an address or signature that cannot be used: the address must be https, or http on
// a loopback host when `allow_loopback_http`.
zorvek::Result<std::optional<LauncherRelease>, std::string> parse_release_feed(std::string_view body,
                                                                                const std::vector<std::string>& keys,
                                                                                bool allow_loopback_http,
                                                                                std::string_view current_version);

// Whether `release_version` ranks above `current_version` by SemVer precedence (build metadata is
// not part of it).
bool is_newer_release(std::string_view release_version, std::string_view current_version);

// Asks the updater's endpoints in turn (GET, Accept: application/json, redirects not followed): 204
// means nothing newer; a failed request, another status or a document that is not a feed moves on to
// the next endpoint; the first feed read decides. Nothing when its version is not newer than
// `current_version`; a failure (the last problem met) when no endpoint gave a feed.
zorvek::Result<std::optional<LauncherRelease>, std::string> check_for_release(const Updater& updater,
                                                                               std::string_view current_version);

}  // namespace zorvek::selfupdate
