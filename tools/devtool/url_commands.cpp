// Subcommands over the URL parser and the update-origin policy.
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "command_table.hpp"
#include "zorvek/core/update_origin.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/url/url.hpp"

namespace zorvek::devtool {

namespace {

// url INPUT [BASE]: the ten component texts as one compact JSON object, or "failure".
int run_url(const Arguments& args, std::ostream& out) {
    // Takes one or two arguments, the input and an optional base. Zero arguments, or three or
    // more, is a usage error.
    if (args.empty() || args.size() > 2) {
        return kExitUsage;
    }
    // With two arguments the second is handed to url::parse as the base. Otherwise the input is
    // parsed alone.
    const auto parsed = args.size() == 2 ? url::parse(args[0], std::string_view(args[1])) : url::parse(args[0]);
    if (!parsed.ok()) {
        // A parse failure prints only the word "failure", with no reason, and exits with the
        // refused code rather than the usage code.
        out << "failure\n";
        return kExitRefused;
    }
    const url::Url& u = parsed.value();
    std::string text;
    json::Writer writer(text, json::Layout::Compact);
    writer.begin_object();
    // The members are written in this fixed order, so the same URL always gives the same output.
    // Every value, the port included, is written as a JSON string.
    const std::pair<std::string_view, std::string> members[] = {
        {"href", u.href()},         {"protocol", u.protocol()}, {"username", u.username()},
        {"password", u.password()}, {"host", u.host()},         {"hostname", u.hostname()},
        {"port", u.port()},         {"pathname", u.pathname()}, {"search", u.search()},
        {"hash", u.hash()},
    };
    for (const auto& [key, value] : members) {
        writer.key(key);
        writer.string(value);
    }
    writer.end_object();
    out << text << '\n';
    return kExitOk;
}

// origin (--development | --production [--trusted-host HOST]...) TEXT
int run_origin(const Arguments& args, std::ostream& out) {
    bool development = false;
    bool production = false;
    std::vector<std::string> trusted_hosts;
    std::vector<std::string> texts;
    // Flags may come in any order and may repeat. Any word that is not one of the three flags
    // counts as a text, so a misspelt flag becomes a second text and fails the one-text check.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--development") {
            development = true;
        } else if (args[i] == "--production") {
            production = true;
        } else if (args[i] == "--trusted-host") {
            // A --trusted-host at the end is a usage error. Otherwise the next word is taken as
            // the host, even when it starts with "--".
            if (i + 1 == args.size()) {
                return kExitUsage;
            }
            trusted_hosts.push_back(args[++i]);
        } else {
            texts.push_back(args[i]);
        }
    }
    // The run needs exactly one of the two mode flags, exactly one text, and trusted hosts only
    // with --production. For example, both flags together, or --development --trusted-host h, exit
    // with the usage code.
    if (development == production || texts.size() != 1 || (development && !trusted_hosts.empty())) {
        return kExitUsage;
    }
    const auto policy = production ? core::production_origin_policy(trusted_hosts) : core::development_origin_policy();
    const auto origin = core::parse_update_origin(texts.front(), policy);
    if (!origin.ok()) {
        const core::LauncherError& error = origin.error();
        // A refusal prints "code: message", adds the source message in parentheses when there is
        // one, and exits with the refused code.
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
    table.push_back({"url", "INPUT [BASE]", run_url});
    table.push_back({"origin", "(--development | --production [--trusted-host HOST]...) TEXT", run_origin});
}

}  // namespace zorvek::devtool
