/*
 * Builds the launch options from environment variables and parses their numbers.
 * load_launch_options reads through an EnvironmentLookup, so the one-argument form uses the
 * process environment while another lookup can be passed in. The options it returns are for an
 * offline launch with no context, and launch_with in the launch commands then sets the offline
 * flag and context itself.
 */
#include "zorvek/shell/launch_options.hpp"

#include <limits>

#include "zorvek/common/text.hpp"
#include "zorvek/shell/launcher_environment.hpp"

namespace zorvek::shell {

// Accepts only plain decimal digits after trimming white space and one optional leading '+'. A
// sign alone, a '-', inner spaces or any other character gives nullopt, as does text that is not
// UTF-8.
std::optional<std::uint64_t> parse_u64_text(const std::optional<std::string>& value) {
    if (!value || !is_valid_utf8(*value)) {
        return std::nullopt;
    }
    std::string_view digits = trim_unicode_white_space(*value);
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // The check comes before the multiply. With kMax = 18446744073709551615 and number =
        // 1844674407370955161, digit 5 passes because (kMax - 5) / 10 equals number, giving kMax
        // exactly. Digit 6 fails, so a value above the maximum gives nullopt instead of wrapping.
        if (number > (kMax - digit) / 10) {
            return std::nullopt;
        }
        number = number * 10 + digit;
    }
    return number;
}

std::optional<std::uint64_t> parse_env_u64(const char* name) { return parse_u64_text(environment_variable(name)); }

launch::LaunchOptions load_launch_options(const std::filesystem::path& logs_dir, const EnvironmentLookup& lookup) {
    launch::LaunchOptions options;
    // The marker file and dummy run time are set only when the dev play marker switch is on;
    // otherwise both keep the defaults of LaunchOptions.
    if (environment_switch_on(lookup("ZORVEK_LAUNCHER_DEV_PLAY_MARKER"))) {
        const std::optional<std::string> marker = lookup("ZORVEK_LAUNCHER_DEV_MARKER_FILE");
        options.marker_file = marker ? std::filesystem::path(*marker) : logs_dir / "dummy-game-started.txt";
        options.dummy_run_for_ms = parse_u64_text(lookup("ZORVEK_LAUNCHER_DUMMY_RUN_FOR_MS"));
    }
    // A missing, malformed or overflowing value falls back to kDefaultStartupConfirmationMs.
    options.startup_confirmation_ms = parse_u64_text(lookup("ZORVEK_LAUNCHER_STARTUP_CONFIRMATION_MS"))
                                          .value_or(launch::kDefaultStartupConfirmationMs);
    options.launch_context.reset();
    options.offline = true;
    options.remove_launch_context_after_start = true;
    return options;
}

launch::LaunchOptions load_launch_options(const std::filesystem::path& logs_dir) {
    return load_launch_options(logs_dir, environment_variable);
}

}  // namespace zorvek::shell
