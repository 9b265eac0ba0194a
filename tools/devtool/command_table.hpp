#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace zorvek::devtool {

// Exit statuses of every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsage = 2;

using Arguments = std::vector<std::string>;

struct Command {
    std::string name;
    std::string usage;
    // Runs the subcommand with the arguments after its name; prints to `out`; returns the exit status.
    std::function<int(const Arguments& args, std::ostream& out)> run;
};

using CommandTable = std::vector<Command>;

// Each group of subcommands adds itself to the table.
void add_text_commands(CommandTable& table);
void add_value_commands(CommandTable& table);
void add_file_commands(CommandTable& table);
void add_url_commands(CommandTable& table);
void add_document_commands(CommandTable& table);
void add_db_commands(CommandTable& table);
void add_backend_commands(CommandTable& table);
void add_service_commands(CommandTable& table);
void add_fetch_commands(CommandTable& table);
void add_ipc_commands(CommandTable& table);

}  // namespace zorvek::devtool
