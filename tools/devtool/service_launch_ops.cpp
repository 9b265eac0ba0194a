// `service` operation `launch`: checks for updates, as the launcher does when it starts, then starts the
// installed game through the launcher service and prints the launch result. A check that fails is what
// the player would see instead of the Play button, so its error is printed and nothing is started; a
// check that finds an update leaves the launcher not ready, and the launch refuses.
//
//   launch [--online TICKET_JSON_FILE] [--marker-file PATH] [--run-for-ms N] [--confirm-ms N] [--keep-context]
//
// With --online the launch is online: the file holds a game ticket as the backend answers it, which
// becomes the launch context as the shell makes it from a ticket (without a signed-in account here). The
// ticket document is read before the check.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "input_file.hpp"
#include "service_ops.hpp"
#include "zorvek/backend/records.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/launch/game_launch.hpp"
#include "zorvek/launch/ticket_launch_context.hpp"

namespace zorvek::devtool {

namespace {

std::optional<std::uint64_t> parse_milliseconds(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A game ticket document holds a few short texts.
constexpr std::uint64_t kMaxTicketDocumentBytes = 64 * 1024;
constexpr std::string_view kTicketOperation = "devtool.launch.ticket";

struct LaunchRequest {
    launch::LaunchOptions options;
    // The ticket document of an online launch.
    std::optional<std::string> ticket_file;
};

// The launch the arguments ask for, each flag at most once; nothing for any other argument list.
std::optional<LaunchRequest> parse_launch_request(const Arguments& args) {
    LaunchRequest request;
    launch::LaunchOptions& options = request.options;
    bool confirm_given = false;
    bool keep_given = false;
    for (std::size_t index = 0; index < args.size(); ++index) {
        const std::string& flag = args[index];
        if (flag == "--keep-context" && !keep_given) {
            keep_given = true;
            options.remove_launch_context_after_start = false;
            continue;
        }
        if (index + 1 >= args.size()) {
            return std::nullopt;
        }
        const std::string& value = args[++index];
        if (flag == "--online" && !request.ticket_file && !value.empty()) {
            request.ticket_file = value;
        } else if (flag == "--marker-file" && !options.marker_file && !value.empty()) {
            options.marker_file = value;
        } else if (flag == "--run-for-ms" && !options.dummy_run_for_ms) {
            options.dummy_run_for_ms = parse_milliseconds(value);
            if (!options.dummy_run_for_ms) {
                return std::nullopt;
            }
        } else if (flag == "--confirm-ms" && !confirm_given) {
            confirm_given = true;
            const auto milliseconds = parse_milliseconds(value);
            if (!milliseconds) {
                return std::nullopt;
            }
            options.startup_confirmation_ms = *milliseconds;
        } else {
            return std::nullopt;
        }
    }
    return request;
}

core::LauncherError ticket_file_error(std::string diagnostic) {
    return core::new_launcher_error_with_detail(core::ErrorKind::Configuration, "Configuração local inválida.",
                                                std::move(diagnostic), false, kTicketOperation);
}

// The launch context of the ticket document, converted as the shell converts a ticket it obtained.
core::CoreResult<launch::LaunchContext> read_ticket_context(const std::string& path) {
    const auto bytes = read_input_file(path, kMaxTicketDocumentBytes);
    if (!bytes.ok()) {
        return fail(ticket_file_error(bytes.error()));
    }
    const auto ticket = backend::deserialize_game_ticket_response(bytes.value());
    if (!ticket.ok()) {
        return fail(ticket_file_error("game ticket document is invalid: " + json::format_error(ticket.error())));
    }
    return launch::launch_context_from_ticket(ticket.value(), std::nullopt);
}

core::CoreResult<std::string> run_launch(ServiceOpContext& context) {
    LaunchRequest request = *parse_launch_request(context.arguments);
    // The ticket first: a document that cannot be used is refused before the update server is asked.
    if (request.ticket_file) {
        auto launch_context = read_ticket_context(*request.ticket_file);
        if (!launch_context.ok()) {
            return std::move(launch_context).failure();
        }
        request.options.offline = false;
        request.options.launch_context = std::move(launch_context).value();
    }
    // Each run builds a new service, which starts idle: only a check in this service can make it ready.
    if (auto checked = context.service.check_for_updates(); !checked.ok()) {
        return std::move(checked).failure();
    }
    auto result = context.service.launch_game(request.options);
    if (!result.ok()) {
        return std::move(result).failure();
    }
    std::string text;
    json::Writer writer(text, json::Layout::Compact);
    launch::write_launch_result_dto(writer, result.value());
    return text;
}

}  // namespace

void add_service_launch_ops(ServiceOpTable& table) {
    table.push_back({{"launch"}, 0,
                     "launch [--online TICKET_JSON_FILE] [--marker-file PATH] [--run-for-ms N] [--confirm-ms N] "
                     "[--keep-context]",
                     run_launch, [](const Arguments& args) { return parse_launch_request(args).has_value(); }});
}

}  // namespace zorvek::devtool
