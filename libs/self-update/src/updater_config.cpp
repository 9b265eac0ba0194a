/*
 * Turns the update sources into an Updater. Outside development mode, only the values built into
 * the launcher are used. In development mode, a key from the environment variable, and failing
 * that a key file under the repository root, overrides them, and a missing or blank key falls back
 * to the built-in values. An override pairs its key with the single endpoint from the endpoint
 * variable or the development default, which must be HTTPS, or HTTP to a loopback host. Keys
 * travel as base64 of a public-key file, the form normalize_updater_public_key produces from
 * either accepted spelling.
 */
#include "zorvek/selfupdate/updater_config.hpp"

#include <cerrno>

#include "zorvek/common/file_read.hpp"
#include "zorvek/common/text.hpp"
#include "zorvek/core/base64.hpp"

namespace zorvek::selfupdate {

namespace {

// Limit handed to read_whole_file; 64 KiB is far above the few short lines a public-key file
// holds.
constexpr std::uint64_t kMaxKeyFileBytes = 64 * 1024;

std::string config_invalid(std::string_view description) {
    return std::string(kConfigInvalidPrefix) + std::string(description);
}

std::string key_form_error() {
    return config_invalid(
        "a chave publica do updater deve ser o arquivo .pub gerado pelo minisign (ferramenta de assinatura do "
        "launcher), codificado em base64.");
}

// The key of a normalised key text (base64 of a public-key file).
zorvek::Result<MinisignPublicKey, std::string> key_of(std::string_view base64_text) {
    // Strict decoding: the whole text must be base64 before the file inside it is parsed for its
    // key line.
    auto text = core::decode_base64_strict(base64_text);
    if (!text.ok()) {
        return fail("the update public key is not base64: " + text.error());
    }
    return parse_minisign_public_key_file(text.value());
}

// The endpoint of a key override, by the transport rule.
zorvek::Result<url::Url, std::string> override_endpoint(const std::optional<std::string>& variable) {
    std::string_view text;
    // The variable counts only when it is valid UTF-8; otherwise it is treated like an absent one.
    if (variable && is_valid_utf8(*variable)) {
        text = trim_unicode_white_space(*variable);
    }
    // An absent, non-UTF-8, empty or whitespace-only variable all select the development default
    // endpoint.
    if (text.empty()) {
        text = kDefaultDevelopmentEndpoint;
    }
    auto parsed = url::parse(text);
    if (!parsed.ok()) {
        return fail(config_invalid(url::parse_error_text(parsed.error())));
    }
    const url::Url& endpoint = parsed.value();
    if (endpoint.scheme() == "https") {
        return std::move(parsed).value();
    }
    if (endpoint.scheme() == "http") {
        if (!is_loopback_endpoint_host(endpoint)) {
            return fail(config_invalid("HTTP launcher updates must use localhost."));
        }
        return std::move(parsed).value();
    }
    return fail(config_invalid("launcher updater endpoint must use HTTP or HTTPS."));
}

// The endpoint is checked before the key, so a bad endpoint is the error reported even when the
// key is bad too.
zorvek::Result<Updater, std::string> build_with_override(const UpdaterSources& sources, std::string_view key_text) {
    auto endpoint = override_endpoint(sources.endpoint_variable);
    if (!endpoint.ok()) {
        return std::move(endpoint).failure();
    }
    auto key = key_of(key_text);
    if (!key.ok()) {
        return fail(config_invalid(key.error()));
    }
    Updater updater;
    updater.endpoints.push_back(std::move(endpoint).value());
    updater.public_key = key.value();
    // Both builders copy development_mode here, so loopback HTTP is allowed only in development
    // mode.
    updater.allow_loopback_http = sources.development_mode;
    updater.limits = sources.limits;
    return updater;
}

// The built-in key must be present and decode, and there must be at least one endpoint. The first
// endpoint that fails to parse, or that is not HTTPS while insecure_transport is off, refuses the
// whole configuration, not just that endpoint.
zorvek::Result<Updater, std::string> build_packaged(const UpdaterSources& sources) {
    const PackagedUpdaterSettings& packaged = sources.packaged;
    if (packaged.pubkey.empty()) {
        return fail(config_invalid("this launcher was built without an update public key"));
    }
    auto key = key_of(packaged.pubkey);
    if (!key.ok()) {
        return fail(config_invalid(key.error()));
    }
    if (packaged.endpoints.empty()) {
        return fail(config_invalid("this launcher was built without an update endpoint"));
    }
    Updater updater;
    for (const std::string& text : packaged.endpoints) {
        auto endpoint = url::parse(text);
        if (!endpoint.ok()) {
            return fail(config_invalid("update endpoint " + text + ": " +
                                       std::string(url::parse_error_text(endpoint.error()))));
        }
        if (!packaged.insecure_transport && endpoint.value().scheme() != "https") {
            return fail(config_invalid("update endpoint " + text + " does not use https"));
        }
        updater.endpoints.push_back(std::move(endpoint).value());
    }
    updater.public_key = key.value();
    updater.allow_loopback_http = sources.development_mode;
    updater.limits = sources.limits;
    return updater;
}

}  // namespace

std::filesystem::path updater_key_file(const std::filesystem::path& repository_root) {
    return repository_root / "local" / "keys" / "launcher-updater-public.key";
}

bool is_loopback_endpoint_host(const url::Url& url) {
    const std::string host = url.hostname();
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

// Blank text gives an empty optional, meaning no key. The base64 form is tried first: it passes
// when its decoded text is valid UTF-8 holding a key line, and is kept as trimmed. Otherwise,
// trimmed text that itself holds a key line is encoded to base64. Anything else is refused with
// key_form_error.
zorvek::Result<std::optional<std::string>, std::string> normalize_updater_public_key(std::string_view text) {
    const std::string_view trimmed = trim_unicode_white_space(text);
    if (trimmed.empty()) {
        return std::optional<std::string>();
    }
    auto decoded = core::decode_base64_strict(trimmed);
    if (decoded.ok() && is_valid_utf8(decoded.value()) && contains_minisign_key_line(decoded.value())) {
        return std::optional<std::string>(std::string(trimmed));
    }
    if (contains_minisign_key_line(trimmed)) {
        return std::optional<std::string>(core::encode_base64(trimmed));
    }
    return fail(key_form_error());
}

zorvek::Result<Updater, std::string> updater_from_config(const UpdaterSources& sources) {
    if (!sources.development_mode) {
        return build_packaged(sources);
    }
    // A key variable that is not valid UTF-8, or is blank, is passed over, and the key file is
    // tried next.
    if (sources.key_variable && is_valid_utf8(*sources.key_variable)) {
        auto key = normalize_updater_public_key(*sources.key_variable);
        if (!key.ok()) {
            return std::move(key).failure();
        }
        if (key.value()) {
            return build_with_override(sources, *key.value());
        }
    }
    // Without a repository root there is no key file to look at, so this fails instead of falling
    // back.
    if (!sources.repository_root) {
        return fail(std::string("Could not resolve launcher repository root"));
    }
    const std::filesystem::path key_file = updater_key_file(*sources.repository_root);
    auto content = read_whole_file(key_file, kMaxKeyFileBytes);
    if (!content.ok()) {
        const int error = content.error().error_number;
        // A missing file, or a path component that is not a folder, means no override, so the
        // built-in values apply. Any other read error is reported with the file's path.
        if (error == ENOENT || error == ENOTDIR) {
            return build_packaged(sources);
        }
        return fail(config_invalid("chave publica do updater ausente em " + key_file.string() + ": " +
                                   content.error().message));
    }
    if (!is_valid_utf8(content.value())) {
        return fail(config_invalid("chave publica do updater ausente em " + key_file.string() +
                                   ": stream did not contain valid UTF-8"));
    }
    auto key = normalize_updater_public_key(content.value());
    if (!key.ok()) {
        return std::move(key).failure();
    }
    // A key file holding only white space also falls back to the built-in values.
    if (!key.value()) {
        return build_packaged(sources);
    }
    return build_with_override(sources, *key.value());
}

}  // namespace zorvek::selfupdate
