// fetch: one request to an update server through the update transport (origin policy, redirects, retries,
// size limits), for checking a server by hand and for black-box tests.
#include <fcntl.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "command_table.hpp"
#include "zorvek/common/posix_file.hpp"
#include "zorvek/contract/document_limits.hpp"
#include "zorvek/core/error_json.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/core/update_origin.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/update/update_download.hpp"
#include "zorvek/update/update_http_client.hpp"
#include "zorvek/update/update_http_requests.hpp"
#include "zorvek/update/update_urls.hpp"

namespace zorvek::devtool {

namespace {

// Without --timeout, the timeout is 30 seconds. range_start and max_bytes are valid only with
// download, trusted_hosts only with production, and positional must end up holding ORIGIN and URL.
struct FetchOptions {
    bool production = false;
    std::vector<std::string> trusted_hosts;
    std::uint64_t timeout_seconds = 30;
    bool head = false;
    std::optional<std::string> download;
    std::optional<std::uint64_t> range_start;
    std::optional<std::uint64_t> max_bytes;
    std::vector<std::string> positional;
};

// The whole text must be unsigned decimal digits. "12x", an empty string, a sign, or a value too
// large for 64 bits all give nullopt.
std::optional<std::uint64_t> parse_number(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<FetchOptions> parse_fetch_options(const Arguments& args) {
    FetchOptions options;
    // Flags may come in any order. A repeated --production, --head or --download, or a flag with
    // its value missing at the end, falls through to the "--" branch and fails. --trusted-host
    // values accumulate, and a repeated numeric flag keeps its last value.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_value = i + 1 < args.size();
        if (arg == "--production" && !options.production) {
            options.production = true;
        } else if (arg == "--head" && !options.head) {
            options.head = true;
        } else if (arg == "--trusted-host" && has_value) {
            // The value after the flag is taken as it stands, even when it begins with "--".
            options.trusted_hosts.push_back(args[++i]);
        } else if (arg == "--download" && has_value && !options.download) {
            options.download = args[++i];
        } else if ((arg == "--timeout" || arg == "--range-start" || arg == "--max-bytes") && has_value) {
            const auto number = parse_number(args[++i]);
            if (!number) {
                return std::nullopt;
            }
            if (arg == "--timeout") {
                options.timeout_seconds = *number;
            } else if (arg == "--range-start") {
                options.range_start = number;
            } else {
                options.max_bytes = number;
            }
        } else if (arg.starts_with("--")) {
            return std::nullopt;
        } else {
            options.positional.push_back(arg);
        }
    }
    // Cross-checks that the loop cannot make. For example, "--timeout 0" parses as a number but
    // fails the range of 1 to 300 here, and --max-bytes without --download is refused.
    const bool download_only_flags = !options.download && (options.range_start || options.max_bytes);
    if (options.positional.size() != 2 || (options.head && options.download) || download_only_flags ||
        (!options.production && !options.trusted_hosts.empty()) || options.timeout_seconds < 1 ||
        options.timeout_seconds > 300) {
        return std::nullopt;
    }
    return options;
}

int print_failure(std::ostream& out, const core::LauncherError& error) {
    std::string text;
    json::Writer writer(text, json::Layout::Compact);
    core::write_launcher_error_dto(writer, core::to_error_dto(error));
    out << text << '\n';
    return kExitRefused;
}

// Prints the status, the body length and the body's SHA-256 in hex, never the body itself.
int fetch_document(const update::UpdateHttpClient& client, const url::Url& url, std::ostream& out) {
    // The largest document the launcher reads.
    auto document = update::http_get(client, url, contract::kMaxManifestDocumentBytes);
    if (!document.ok()) {
        return print_failure(out, document.error());
    }
    std::string text;
    json::Writer writer(text, json::Layout::Compact);
    writer.begin_object();
    writer.key("status");
    writer.u64(static_cast<std::uint64_t>(document->status));
    writer.key("bytes");
    writer.u64(document->body.size());
    writer.key("sha256");
    writer.string(core::sha256_hex(document->body));
    writer.end_object();
    out << text << '\n';
    return kExitOk;
}

int fetch_head(const update::UpdateHttpClient& client, const url::Url& url, std::ostream& out) {
    const auto length = update::http_head_length(client, url);
    if (!length.ok()) {
        return print_failure(out, length.error());
    }
    // The length is optional; when it has no value, "null" is printed.
    out << (length.value() ? std::to_string(*length.value()) : std::string("null")) << '\n';
    return kExitOk;
}

int fetch_download(const update::UpdateHttpClient& client, const url::Url& url, const FetchOptions& options,
                   std::ostream& out) {
    // O_APPEND without O_TRUNC adds to any existing file, which lets a --range-start run continue
    // a file left by an earlier run.
    const auto destination = posix::open_retrying(options.download->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (!destination.valid()) {
        return print_failure(out, core::with_source_message(
                                      core::new_launcher_error_with_detail(
                                          core::ErrorKind::Filesystem, "Local filesystem operation failed.",
                                          "failed to open download destination: " + *options.download, false,
                                          "file.open"),
                                      posix::errno_text(errno)));
    }
    const auto result = update::download_artifact_range(
        client, url, options.range_start, destination.get(),
        options.max_bytes.value_or(std::numeric_limits<std::uint64_t>::max()), update::CancellationToken());
    if (!result.ok()) {
        return print_failure(out, result.error());
    }
    std::string text;
    json::Writer writer(text, json::Layout::Compact);
    writer.begin_object();
    writer.key("bytes_written");
    writer.u64(result->bytes_written);
    writer.key("status");
    writer.u64(static_cast<std::uint64_t>(result->status));
    writer.key("range_honoured");
    writer.boolean(result->range_honoured);
    writer.end_object();
    out << text << '\n';
    return kExitOk;
}

// fetch [--production [--trusted-host HOST]...] [--timeout SECONDS]
//       [--head | --download FILE [--range-start N] [--max-bytes N]] ORIGIN URL
int run_fetch(const Arguments& args, std::ostream& out) {
    // Options are parsed first, then the policy and the client for ORIGIN are built, then URL is
    // resolved through that client, and only then is one of the three modes run.
    const auto options = parse_fetch_options(args);
    if (!options) {
        return kExitUsage;
    }
    // Trusted hosts reach only the production policy; the parser has already refused them in
    // development mode.
    auto policy = options->production ? core::production_origin_policy(options->trusted_hosts)
                                      : core::development_origin_policy();
    const auto client = update::build_update_http_client(options->positional[0], options->timeout_seconds, std::move(policy));
    if (!client.ok()) {
        return print_failure(out, client.error());
    }
    // A URL that the client refuses is printed as an error record, like any other failure.
    const auto url = update::resolve_artifact_url(client.value(), options->positional[1]);
    if (!url.ok()) {
        return print_failure(out, url.error());
    }
    if (options->head) {
        return fetch_head(client.value(), url.value(), out);
    }
    if (options->download) {
        return fetch_download(client.value(), url.value(), *options, out);
    }
    return fetch_document(client.value(), url.value(), out);
}

}  // namespace

// The usage string mirrors the rules checked in parse_fetch_options.
void add_fetch_commands(CommandTable& table) {
    table.push_back({"fetch",
                     "[--production [--trusted-host HOST]...] [--timeout SECONDS] "
                     "[--head | --download FILE [--range-start N] [--max-bytes FILE_SIZE]] ORIGIN URL",
                     run_fetch});
}

}  // namespace zorvek::devtool
