#pragma once

// The records the peer readers of bench/run-manifest fill: the same members the launcher's manifest reader
// holds, as plain texts and numbers, so that each peer does the work of reading the document into records.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct PeerFile {
    std::string path;
    std::uint64_t size_bytes = 0;
    std::string sha256;
    bool executable = false;
    bool compressed = false;
    std::string relative_url;
    std::optional<std::string> previous_sha256;
    std::optional<std::uint32_t> permissions_mode;
};

struct PeerManifest {
    std::uint64_t manifest_version = 0;
    std::string product, game_version, channel, platform, architecture, published_at_utc, base_url;
    std::vector<PeerFile> files;
    std::string executable_path;
    std::uint64_t total_size_bytes = 0;
    std::string algorithm, signature;
    std::optional<std::string> key_id;
};

// The line every reader prints: the number of files and a sum over them, equal for equal records.
inline int print_summary(const PeerManifest& manifest) {
    std::uint64_t sum = 0;
    for (const auto& file : manifest.files) {
        sum += file.size_bytes + file.path.size() + file.sha256.size() + file.relative_url.size();
    }
    std::printf("%zu %llu\n", manifest.files.size(), static_cast<unsigned long long>(sum));
    return 0;
}

}  // namespace bench
