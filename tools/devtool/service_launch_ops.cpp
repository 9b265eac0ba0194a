// `service` operation `launch`: checks for updates, as the launcher does when it starts, then starts the
// installed game through the launcher service and prints the launch result. A check that fails is what
// the player would see instead of the Play button, so its error is printed and nothing is started; a
// check that finds an update leaves the launcher not ready, and the launch refuses.
//
//   launch [--marker-file PATH] [--run-for-ms N] [--confirm-ms N] [--keep-context]
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "service_ops.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/launch/game_launch.hpp"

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

// The launch options the arguments ask for, each flag at most once; nothing for any other argument list.
std::optional<launch::LaunchOptions> parse_launch_options(const Arguments& args) {
    launch::LaunchOptions options;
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
        if (flag == "--marker-file" && !options.marker_file && !value.empty()) {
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
    return options;
}

core::CoreResult<std::string> run_launch(ServiceOpContext& context) {
    // Each run builds a new service, which starts idle: only a check in this service can make it ready.
    if (auto checked = context.service.check_for_updates(); !checked.ok()) {
        return std::move(checked).failure();
    }
    auto result = context.service.launch_game(*parse_launch_options(context.arguments));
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
    table.push_back({{"launch"}, 0, "launch [--marker-file PATH] [--run-for-ms N] [--confirm-ms N] [--keep-context]",
                     run_launch, [](const Arguments& args) { return parse_launch_options(args).has_value(); }});
}

}  // namespace zorvek::devtool
