// zorvek-test-game: a small stand-in for the game, started by the launcher like the real one.
//
//   zorvek-test-game [--game-version VERSION] [--zorvek-launch-context FILE] [--marker-file FILE]
//                    [--run-for-ms N]
//
// At start-up it reads the launch-context file, then creates the marker file, then runs for N
// milliseconds (or until a signal ends it when no time is given) and exits with the status in
// ZORVEK_TEST_GAME_EXIT_CODE (0 without it). When ZORVEK_TEST_GAME_REPORT names a file, it first writes
// there what it saw at start-up (see start_report.hpp). The ticket in the launch-context file goes
// nowhere but into that report. Exit status 2: bad arguments; 4: the launch-context file could not be
// read.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "start_report.hpp"
#include "zorvek/common/posix_file.hpp"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitNoLaunchContext = 4;

struct Options {
    std::optional<std::string> game_version;
    std::optional<std::string> launch_context;
    std::optional<std::string> marker_file;
    std::optional<std::uint64_t> run_for_ms;
};

template <class Number>
std::optional<Number> parse_number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

int usage(std::string_view problem) {
    std::cerr << "zorvek-test-game: " << problem << '\n'
              << "usage: zorvek-test-game [--game-version VERSION] [--zorvek-launch-context FILE] "
                 "[--marker-file FILE] [--run-for-ms N]\n";
    return kExitUsage;
}

std::optional<Options> parse_options(int argc, char** argv, std::string& problem) {
    Options options;
    for (int index = 1; index < argc; ++index) {
        const std::string_view name = argv[index];
        std::optional<std::string>* text_slot = nullptr;
        if (name == "--game-version") {
            text_slot = &options.game_version;
        } else if (name == "--zorvek-launch-context") {
            text_slot = &options.launch_context;
        } else if (name == "--marker-file") {
            text_slot = &options.marker_file;
        } else if (name != "--run-for-ms") {
            problem = "unknown argument " + std::string(name);
            return std::nullopt;
        }
        if (index + 1 >= argc) {
            problem = std::string(name) + " needs a value";
            return std::nullopt;
        }
        const std::string_view value = argv[++index];
        if (text_slot != nullptr) {
            *text_slot = std::string(value);
            continue;
        }
        options.run_for_ms = parse_number<std::uint64_t>(value);
        if (!options.run_for_ms) {
            problem = "--run-for-ms needs a whole number of milliseconds";
            return std::nullopt;
        }
    }
    return options;
}

std::optional<int> exit_code_from_environment(std::string& problem) {
    const char* text = std::getenv("ZORVEK_TEST_GAME_EXIT_CODE");
    if (text == nullptr) {
        return 0;
    }
    const auto code = parse_number<int>(text);
    if (!code || *code < 0 || *code > 255) {
        problem = "ZORVEK_TEST_GAME_EXIT_CODE must be a number from 0 to 255";
        return std::nullopt;
    }
    return code;
}

bool create_marker(const std::string& path) {
    zorvek::posix::UniqueFd fd =
        zorvek::posix::open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd.valid() && zorvek::posix::write_all(fd.get(), "started\n").ok() && fd.close() == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Observed before this program opens anything of its own.
    zorvek::test_game::StartReport report;
    zorvek::test_game::observe_process(report);
    report.arguments.assign(argv + 1, argv + argc);

    std::string problem;
    const auto options = parse_options(argc, argv, problem);
    if (!options) {
        return usage(problem);
    }
    const auto exit_code = exit_code_from_environment(problem);
    if (!exit_code) {
        return usage(problem);
    }

    if (options->launch_context) {
        report.launch_context = zorvek::test_game::observe_launch_context(*options->launch_context);
    }
    if (const char* report_path = std::getenv("ZORVEK_TEST_GAME_REPORT"); report_path != nullptr && *report_path != '\0') {
        if (!zorvek::test_game::write_report(report_path, report)) {
            std::cerr << "zorvek-test-game: cannot write the start report to " << report_path << '\n';
        }
    }
    if (report.launch_context && report.launch_context->error) {
        std::cerr << "zorvek-test-game: cannot read the launch context: " << *report.launch_context->error << '\n';
        return kExitNoLaunchContext;
    }

    if (options->marker_file && !create_marker(*options->marker_file)) {
        std::cerr << "zorvek-test-game: cannot create the marker file " << *options->marker_file << '\n';
    }

    if (options->run_for_ms) {
        // Longer times than some thirty years are cut there.
        constexpr std::uint64_t kLongestRunMs = 1'000'000'000'000;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(*options->run_for_ms, kLongestRunMs)));
    } else {
        for (;;) {
            ::pause();
        }
    }
    return *exit_code;
}
