// zorvek-publish: writes signed game releases and news into an update server folder.
#include <iostream>
#include <string>
#include <string_view>

#include "publisher.hpp"

namespace {

// Printed to standard error after every usage failure, either alone or after the specific message.
constexpr const char* kUsage =
    "usage:\n"
    "  zorvek-publish keygen DIR [--key-id ID]\n"
    "  zorvek-publish release --key PRIVATE_KEY --source GAME_DIR --out SERVER_DIR --version V --channel C\n"
    "      --platform P --architecture A --executable PATH --base-url URL\n"
    "      [--minimum-launcher-version V] [--published-at T]\n"
    "  zorvek-publish news --out SERVER_DIR FILE\n";

// One row of the command table: the name, the named options it accepts, the exact number of
// positional words it needs, and the function that runs it.
struct Subcommand {
    std::string_view name;
    std::vector<std::string> options;
    std::size_t positional;
    zorvek::publisher::Outcome (*run)(const zorvek::publisher::Options&);
};

}  // namespace

int main(int argc, char** argv) {
    using namespace zorvek::publisher;
    // keygen and news take exactly one positional word, and release takes none. parse_options only
    // limits which names may appear, so each subcommand checks its own required options.
    const Subcommand subcommands[] = {
        {"keygen", {"key-id"}, 1, run_keygen},
        {"release",
         {"key", "source", "out", "version", "channel", "platform", "architecture", "executable", "base-url",
          "minimum-launcher-version", "published-at"},
         0,
         run_release},
        {"news", {"out"}, 1, run_news},
    };
    if (argc < 2) {
        std::cerr << kUsage;
        return kExitUsage;
    }
    const std::string_view name = argv[1];
    for (const auto& subcommand : subcommands) {
        if (subcommand.name != name) {
            continue;
        }
        auto options = parse_options(std::vector<std::string>(argv + 2, argv + argc), subcommand.options);
        // The count check runs only after a successful parse. It sends a wrong count down the same
        // usage path as a parse error.
        if (options.ok() && options->positional.size() != subcommand.positional) {
            options = zorvek::fail(std::string("expected ") + std::to_string(subcommand.positional) +
                                   " positional argument(s)");
        }
        if (!options.ok()) {
            std::cerr << "zorvek-publish " << name << ": " << options.error() << '\n' << kUsage;
            return kExitUsage;
        }
        const auto outcome = subcommand.run(options.value());
        // Standard output is flushed before any error is written to standard error, so the
        // subcommand's printed lines come out ahead of the error message.
        std::cout.flush();
        if (!outcome.ok()) {
            std::cerr << "zorvek-publish " << name << ": " << outcome.error() << '\n';
            // A usage error exits with 2, a failure inside the subcommand with 1, and success with
            // 0.
            return kExitFailed;
        }
        return kExitOk;
    }
    // Reached only when no row's name matches argv[1].
    std::cerr << "zorvek-publish: unknown command " << name << '\n' << kUsage;
    return kExitUsage;
}
