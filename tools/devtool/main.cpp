// zorvek-devtool: a development command line over the launcher core, for checking behaviour by hand
// and for black-box tests. Never shipped.
#include <iostream>

#include "command_table.hpp"

namespace {

// Each add function appends its group's commands. This order is the order usage lists them and the
// order main searches, so the first command with a matching name wins.
zorvek::devtool::CommandTable build_table() {
    zorvek::devtool::CommandTable table;
    zorvek::devtool::add_text_commands(table);
    zorvek::devtool::add_value_commands(table);
    zorvek::devtool::add_file_commands(table);
    zorvek::devtool::add_url_commands(table);
    zorvek::devtool::add_document_commands(table);
    zorvek::devtool::add_db_commands(table);
    zorvek::devtool::add_backend_commands(table);
    zorvek::devtool::add_service_commands(table);
    zorvek::devtool::add_fetch_commands(table);
    zorvek::devtool::add_ipc_commands(table);
    return table;
}

// Usage goes to standard error, so standard output carries only what a command prints.
void print_usage(const zorvek::devtool::CommandTable& table) {
    std::cerr << "usage: zorvek-devtool COMMAND [ARGS...]\n";
    for (const auto& command : table) {
        std::cerr << "  zorvek-devtool " << command.name << ' ' << command.usage << '\n';
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto table = build_table();
    // With no command name at all, usage is printed and the usage status returned.
    if (argc < 2) {
        print_usage(table);
        return zorvek::devtool::kExitUsage;
    }
    const std::string_view name = argv[1];
    for (const auto& command : table) {
        if (command.name == name) {
            // The command sees only the words after its own name.
            zorvek::devtool::Arguments args(argv + 2, argv + argc);
            const int status = command.run(args, std::cout);
            // Flushed here so the command's output is fully written before its status becomes the
            // exit code.
            std::cout.flush();
            return status;
        }
    }
    // An unknown name gets its own line before the usage list and the same usage status as a
    // missing name.
    std::cerr << "zorvek-devtool: unknown command " << name << '\n';
    print_usage(table);
    return zorvek::devtool::kExitUsage;
}
