// Subcommands over the core's file utilities.
#include <ostream>

#include "command_table.hpp"
#include "zorvek/core/file_verifier.hpp"

namespace zorvek::devtool {

namespace {

// The name as sha256sum writes it: a backslash, a line feed or a carriage return is escaped, and the
// line then starts with a backslash.
void print_digest_line(std::ostream& out, const std::string& digest, const std::string& name) {
    std::string escaped;
    bool needs_escape = false;
    for (const char c : name) {
        switch (c) {
            case '\\': escaped += "\\\\"; needs_escape = true; break;
            case '\n': escaped += "\\n"; needs_escape = true; break;
            case '\r': escaped += "\\r"; needs_escape = true; break;
            default: escaped.push_back(c);
        }
    }
    out << (needs_escape ? "\\" : "") << digest << "  " << escaped << '\n';
}

}  // namespace

void add_file_commands(CommandTable& table) {
    // Like sha256sum: every file is tried; a failure prints the error's diagnostic and source in place of
    // the digest line, and the exit status is 1 when any file failed.
    table.push_back({"sha256", "FILE...", [](const Arguments& args, std::ostream& out) {
                         if (args.empty()) {
                             return kExitUsage;
                         }
                         int status = kExitOk;
                         for (const auto& name : args) {
                             const auto digest = core::sha256_file(name);
                             if (!digest.ok()) {
                                 const auto& error = digest.error();
                                 out << error.diagnostic_message;
                                 if (error.source_message) {
                                     out << ": " << *error.source_message;
                                 }
                                 out << '\n';
                                 status = kExitRefused;
                                 continue;
                             }
                             print_digest_line(out, digest.value(), name);
                         }
                         return status;
                     }});
}

}  // namespace zorvek::devtool
