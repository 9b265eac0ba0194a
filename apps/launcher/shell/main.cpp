// zorvek-launcher: the Zorvek Online Launcher. Everything but the start-up failure message lives in the
// shell library, so the command line tools run the same commands without a window.
#include <cstdio>
#include <string>
#include <vector>

#include "zorvek/shell/program_entry.hpp"
#include "zorvek_launcher_page_assets.hpp"

int main(int argc, char** argv) {
    auto status = zorvek::shell::run(zorvek::embedded::launcher_page(), std::vector<std::string>(argv + 1, argv + argc));
    if (!status.ok()) {
        std::fprintf(stderr, "Zorvek Online Launcher failed to start: %s\n", status.error().c_str());
        return 1;
    }
    return status.value();
}
