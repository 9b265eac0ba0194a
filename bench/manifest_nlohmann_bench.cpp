// zorvek-manifest-nlohmann FILE: the same work as zorvek-manifest-bench with nlohmann-json: the whole file
// parsed into its value tree, then the records filled from the tree.
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "manifest_peers.hpp"

// Exits with 2 on a wrong argument count without printing a usage line, then reads the manifest
// into a string and fills the records from nlohmann's value tree.
int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    // Reads the whole file into a string. A file that cannot be opened yields an empty string,
    // which the parse below rejects with an exception, so the run ends with status 1.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        // Builds the full value tree before any record is filled, so the whole document sits in
        // memory twice at the peak: once as bytes and once as the tree.
        const auto document = nlohmann::json::parse(bytes);
        bench::PeerManifest manifest;
        // Every member read with at() is required: a missing key throws out_of_range and a value
        // of the wrong JSON type throws type_error, and both end in the catch below.
        manifest.manifest_version = document.at("manifest_version").get<std::uint64_t>();
        manifest.product = document.at("product").get<std::string>();
        manifest.game_version = document.at("game_version").get<std::string>();
        manifest.channel = document.at("channel").get<std::string>();
        manifest.platform = document.at("platform").get<std::string>();
        manifest.architecture = document.at("architecture").get<std::string>();
        manifest.published_at_utc = document.at("published_at_utc").get<std::string>();
        manifest.base_url = document.at("base_url").get<std::string>();
        // Entries are read in array order, so the files keep the manifest's order.
        for (const auto& entry : document.at("files")) {
            bench::PeerFile file;
            file.path = entry.at("path").get<std::string>();
            file.size_bytes = entry.at("size_bytes").get<std::uint64_t>();
            file.sha256 = entry.at("sha256").get<std::string>();
            file.executable = entry.at("executable").get<bool>();
            file.compressed = entry.at("compressed").get<bool>();
            file.relative_url = entry.at("relative_url").get<std::string>();
            // An optional member that is absent or explicitly null leaves the optional empty; any
            // other value must have the right type or the read throws.
            if (const auto previous = entry.find("previous_sha256"); previous != entry.end() && !previous->is_null()) {
                file.previous_sha256 = previous->get<std::string>();
            }
            if (const auto mode = entry.find("permissions_mode"); mode != entry.end() && !mode->is_null()) {
                file.permissions_mode = mode->get<std::uint32_t>();
            }
            manifest.files.push_back(std::move(file));
        }
        manifest.executable_path = document.at("executable_path").get<std::string>();
        manifest.total_size_bytes = document.at("total_size_bytes").get<std::uint64_t>();
        const auto& signature = document.at("signature");
        manifest.algorithm = signature.at("algorithm").get<std::string>();
        manifest.signature = signature.at("signature").get<std::string>();
        if (const auto key_id = signature.find("key_id"); key_id != signature.end() && !key_id->is_null()) {
            manifest.key_id = key_id->get<std::string>();
        }
        // Prints the same count and sum as zorvek-manifest-bench, over the same four members of
        // each file, so equal documents give equal lines.
        return bench::print_summary(manifest);
    } catch (const std::exception& error) {
        // Every nlohmann exception derives from std::exception, so a parse, missing-key or type
        // error all end here with status 1.
        std::cerr << error.what() << '\n';
        return 1;
    }
}
