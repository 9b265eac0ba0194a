// zorvek-copy-bench single|batch SOURCE_DIR DEST_DIR: copies every regular file of SOURCE_DIR (not its
// subfolders) into DEST_DIR with the core's checked copy, either each copy durable on its own
// (copy_file_checked) or all of them through one DurableCopyBatch made durable once at the end, so that
// bench/run-copy can time the two against each other and against cp with sync. Exit status 1 when a copy
// fails.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "zorvek/core/file_verifier.hpp"

namespace {

int report(const zorvek::core::LauncherError& error) {
    std::fprintf(stderr, "%s: %s\n", error.diagnostic_message.c_str(), error.source_message.value_or("").c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::string_view(argv[1]) != "single" && std::string_view(argv[1]) != "batch")) {
        std::fputs("usage: zorvek-copy-bench single|batch SOURCE_DIR DEST_DIR\n", stderr);
        return 2;
    }
    const bool batched = std::string_view(argv[1]) == "batch";
    const std::filesystem::path destination(argv[3]);
    std::vector<std::filesystem::path> sources;
    for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
        if (entry.is_regular_file()) {
            sources.push_back(entry.path());
        }
    }
    std::sort(sources.begin(), sources.end());

    zorvek::core::DurableCopyBatch batch;
    for (const auto& source : sources) {
        const auto target = destination / source.filename();
        const auto copied = batched ? batch.copy(source, target) : zorvek::core::copy_file_checked(source, target);
        if (!copied.ok()) {
            return report(copied.error());
        }
    }
    if (const auto durable = batch.make_durable(); !durable.ok()) {
        return report(durable.error());
    }
    std::printf("%zu\n", sources.size());
    return 0;
}
