/*
 * Registers the sanitize subcommand, which prints core::sanitize_message applied to its single
 * argument; any other argument count returns the usage exit code.
 */
#include <ostream>

#include "command_table.hpp"
#include "zorvek/core/error.hpp"

namespace zorvek::devtool {

void add_text_commands(CommandTable& table) {
    table.push_back({"sanitize", "TEXT", [](const Arguments& args, std::ostream& out) {
                         if (args.size() != 1) {
                             return kExitUsage;
                         }
                         out << core::sanitize_message(args[0]) << '\n';
                         return kExitOk;
                     }});
}

}  // namespace zorvek::devtool
