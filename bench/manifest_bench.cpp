// zorvek-manifest-bench FILE: reads a game manifest the way the launcher does (the whole file, then the
// manifest reader over its bytes) and prints the number of files and the sum of their sizes, so that
// bench/run-manifest can time it and measure its peak memory against other JSON libraries on the same
// document. Exit status 1 when the manifest cannot be read.
#include <cstdint>
#include <cstdio>

#include "zorvek/common/file_read.hpp"
#include "zorvek/contract/document_limits.hpp"
#include "zorvek/contract/game_manifest.hpp"
#include "zorvek/json/reader.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: zorvek-manifest-bench FILE\n", stderr);
        return 2;
    }
    const auto bytes = zorvek::read_whole_file(argv[1], zorvek::contract::kMaxManifestDocumentBytes);
    if (!bytes.ok()) {
        std::fprintf(stderr, "%s\n", bytes.error().message.c_str());
        return 1;
    }
    const auto manifest = zorvek::json::read_document(bytes.value(), zorvek::contract::deserialize_game_manifest);
    if (!manifest.ok()) {
        std::fprintf(stderr, "%s\n", zorvek::json::format_error(manifest.error()).c_str());
        return 1;
    }
    std::uint64_t sum = 0;
    for (const auto& file : manifest->payload.files) {
        sum += file.size_bytes + file.path.as_str().size() + file.sha256.as_str().size() + file.relative_url.size();
    }
    std::printf("%zu %llu\n", manifest->payload.files.size(), static_cast<unsigned long long>(sum));
    return 0;
}
