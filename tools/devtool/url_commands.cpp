// Subcommands over the URL parser and the update-origin policy.
#include <ostream>
#include <string>
#include <vector>

#include "command_table.hpp"
#include "zorvek/core/update_origin.hpp"

namespace zorvek::devtool {

namespace {

// origin (--development | --production [--trusted-host HOST]...) TEXT
int run_origin(const Arguments& args, std::ostream& out) {
    bool development = false;
    bool production = false;
    std::vector<std::string> trusted_hosts;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--development") {
            development = true;
        } else if (args[i] == "--production") {
            production = true;
        } else if (args[i] == "--trusted-host") {
            if (i + 1 == args.size()) {
                return kExitUsage;
            }
            trusted_hosts.push_back(args[++i]);
        } else {
            texts.push_back(args[i]);
        }
    }
    if (development == production || texts.size() != 1 || (development && !trusted_hosts.empty())) {
        return kExitUsage;
    }
    const auto policy = production ? core::production_origin_policy(trusted_hosts) : core::development_origin_policy();
    const auto origin = core::parse_update_origin(texts.front(), policy);
    if (!origin.ok()) {
        const core::LauncherError& error = origin.error();
        out << core::error_kind_code(error.kind) << ": " << error.diagnostic_message;
        if (error.source_message) {
            out << " (" << *error.source_message << ')';
        }
        out << '\n';
        return kExitRefused;
    }
    out << origin.value().href() << '\n';
    return kExitOk;
}

}  // namespace

void add_url_commands(CommandTable& table) {
    table.push_back({"origin", "(--development | --production [--trusted-host HOST]...) TEXT", run_origin});
}

}  // namespace zorvek::devtool
