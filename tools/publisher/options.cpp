/*
 * Turns a subcommand's arguments into named options and positional words, and reads input files up
 * to a size cap. A word not starting with "--" is positional. Each "--name" must be in the allowed
 * list, takes the next word as its value, and may appear only once. Errors come back as text for
 * main to print.
 */
#include <algorithm>
#include <utility>

#include "publisher.hpp"
#include "zorvek/common/file_read.hpp"

namespace zorvek::publisher {

// Returns a pointer into the map, or null when the option was not given.
const std::string* Options::find(const std::string& name) const {
    const auto it = named.find(name);
    return it == named.end() ? nullptr : &it->second;
}

zorvek::Result<Options, std::string> parse_options(const std::vector<std::string>& args,
                                                   const std::vector<std::string>& allowed) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0) {
            options.positional.push_back(arg);
            continue;
        }
        const std::string name = arg.substr(2);
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            return zorvek::fail("unknown option " + arg);
        }
        // A trailing "--name" with no value word is refused.
        if (i + 1 == args.size()) {
            return zorvek::fail("option " + arg + " needs a value");
        }
        // emplace keeps the first value and reports false for a repeat, so "--out a --out b"
        // fails.
        if (!options.named.emplace(name, args[++i]).second) {
            return zorvek::fail("option " + arg + " given twice");
        }
    }
    return options;
}

zorvek::Result<std::string, std::string> read_input_file(const std::filesystem::path& path,
                                                         std::uint64_t max_bytes) {
    auto bytes = zorvek::read_whole_file(path, max_bytes);
    if (!bytes.ok()) {
        return zorvek::fail("cannot read " + path.string() + ": " + bytes.error().message);
    }
    return std::move(bytes).value();
}

}  // namespace zorvek::publisher
