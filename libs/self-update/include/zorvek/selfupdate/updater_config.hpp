#pragma once

// Which release feed and which public key the launcher's own update uses.
//
// A player's launcher uses its packaged settings: one https feed endpoint and the release public key.
// In development mode (and only there) a developer may name another key, in the variable
// ZORVEK_LAUNCHER_UPDATER_PUBLIC_KEY or in the file local/keys/launcher-updater-public.key under the
// checkout, and with it another feed endpoint (ZORVEK_LAUNCHER_UPDATER_ENDPOINT, by default the
// developer's own update server on http://127.0.0.1:7878), to try updates signed with their own key.
// Outside development mode neither the variables nor the file are looked at, so nobody who can set the
// environment or drop a file can swap the key or allow plain http.
//
// Every call reads its sources again; nothing is cached.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorvek/common/result.hpp"
#include "zorvek/selfupdate/minisign.hpp"
#include "zorvek/url/url.hpp"

namespace zorvek::selfupdate {

inline constexpr const char* kUpdaterPublicKeyVariable = "ZORVEK_LAUNCHER_UPDATER_PUBLIC_KEY";
inline constexpr const char* kUpdaterEndpointVariable = "ZORVEK_LAUNCHER_UPDATER_ENDPOINT";
inline constexpr std::string_view kDefaultDevelopmentEndpoint = "http://127.0.0.1:7878/launcher/release.json";
inline constexpr std::string_view kConfigInvalidPrefix = "SELF_UPDATE_CONFIG_INVALID: ";

// Time and size limits of the feed request and the download.
struct TransferLimits {
    std::chrono::milliseconds connect_timeout{15000};
    // A request fails when no byte arrives for this long.
    std::chrono::milliseconds stall_timeout{30000};
    // The feed request ends within this time from its start, however slowly the server sends.
    std::chrono::milliseconds feed_timeout{30000};
    // The download fails once the last stretch as long as the stall timeout brought less than this per
    // second (a sliding window, see http::SpeedFloor).
    std::uint64_t min_payload_bytes_per_second = 1024;
    std::uint64_t max_feed_bytes = 1024 * 1024;
    std::uint64_t max_payload_bytes = 256ull * 1024 * 1024;
};

// The update settings the program was built with.
struct PackagedUpdaterSettings {
    std::vector<std::string> endpoints;
    // Base64 of the text of a minisign public-key file; empty when the build carries no key.
    std::string pubkey;
    // Whether endpoints other than https are accepted (never, in the launcher's packaged settings).
    bool insecure_transport = false;
};

// Everything updater_from_config reads, gathered by the caller.
struct UpdaterSources {
    bool development_mode = false;
    // The raw values of the two variables, when set.
    std::optional<std::string> key_variable;
    std::optional<std::string> endpoint_variable;
    // The top folder of the build checkout; nothing when it cannot be resolved.
    std::optional<std::filesystem::path> repository_root;
    PackagedUpdaterSettings packaged;
    TransferLimits limits;
};

// What one self-update command works with.
struct Updater {
    // Asked in order.
    std::vector<url::Url> endpoints;
    MinisignPublicKey public_key;
    // Development mode: a feed or download address may be plain http on a loopback host.
    bool allow_loopback_http = false;
    TransferLimits limits;
};

// The updater, or the error text the command answers with.
zorvek::Result<Updater, std::string> updater_from_config(const UpdaterSources& sources);

// A key override in either accepted form (base64 of a public-key file's text, or that text itself),
// as the base64 form; nothing when the text is blank; or the key-form error.
zorvek::Result<std::optional<std::string>, std::string> normalize_updater_public_key(std::string_view text);

// The developer key file under the checkout.
std::filesystem::path updater_key_file(const std::filesystem::path& repository_root);

// The hosts a plain-http address may name, as the URL parser writes them: localhost, 127.0.0.1, [::1].
bool is_loopback_endpoint_host(const url::Url& url);

}  // namespace zorvek::selfupdate
