// zorvek-manifest-simdjson FILE: the same work as zorvek-manifest-bench with simdjson's on-demand reader:
// the records filled straight from the parser, in document order.
#include <iostream>
#include <simdjson.h>

#include "manifest_peers.hpp"

namespace {

// Copies the string into an owned std::string, so each record keeps its text apart from the
// parser's buffers. A non-string value throws simdjson_error when the result is converted to
// string_view.
std::string text(simdjson::ondemand::value value) { return std::string(std::string_view(value.get_string())); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    try {
        simdjson::ondemand::parser parser;
        // Loads the file with the padding simdjson needs after the last byte. An unreadable file
        // throws here.
        const simdjson::padded_string bytes = simdjson::padded_string::load(argv[1]);
        // Starts the on-demand iteration without parsing the whole document, so most parse errors
        // only appear as exceptions when a value is reached.
        simdjson::ondemand::document document = parser.iterate(bytes);
        bench::PeerManifest manifest;
        // Fields are visited in document order and matched by key. Unknown keys are skipped. A
        // missing key leaves the member at its default instead of failing, unlike the nlohmann
        // reader.
        for (simdjson::ondemand::field field : document.get_object()) {
            const std::string_view key = field.unescaped_key();
            simdjson::ondemand::value value = field.value();
            // Converting the get_uint64 result to a number throws when the value is not an
            // unsigned integer.
            if (key == "manifest_version") manifest.manifest_version = value.get_uint64();
            else if (key == "product") manifest.product = text(value);
            else if (key == "game_version") manifest.game_version = text(value);
            else if (key == "channel") manifest.channel = text(value);
            else if (key == "platform") manifest.platform = text(value);
            else if (key == "architecture") manifest.architecture = text(value);
            else if (key == "published_at_utc") manifest.published_at_utc = text(value);
            else if (key == "base_url") manifest.base_url = text(value);
            else if (key == "executable_path") manifest.executable_path = text(value);
            else if (key == "total_size_bytes") manifest.total_size_bytes = value.get_uint64();
            else if (key == "files") {
                // Each file entry is filled from its own members in the order they appear, then
                // appended, so the files keep the manifest's order.
                for (simdjson::ondemand::value entry : value.get_array()) {
                    bench::PeerFile file;
                    for (simdjson::ondemand::field member : entry.get_object()) {
                        const std::string_view name = member.unescaped_key();
                        simdjson::ondemand::value item = member.value();
                        // previous_sha256 and permissions_mode are tested with is_null first: a
                        // null leaves the optional empty, and any other value is read.
                        if (name == "path") file.path = text(item);
                        else if (name == "size_bytes") file.size_bytes = item.get_uint64();
                        else if (name == "sha256") file.sha256 = text(item);
                        else if (name == "executable") file.executable = item.get_bool();
                        else if (name == "compressed") file.compressed = item.get_bool();
                        else if (name == "relative_url") file.relative_url = text(item);
                        else if (name == "previous_sha256" && !item.is_null()) file.previous_sha256 = text(item);
                        else if (name == "permissions_mode" && !item.is_null())
                            file.permissions_mode = static_cast<std::uint32_t>(std::uint64_t(item.get_uint64()));
                    }
                    manifest.files.push_back(std::move(file));
                }
            } else if (key == "signature") {
                // Only algorithm, signature and a non-null key_id are taken from the signature
                // object; other members are skipped.
                for (simdjson::ondemand::field member : value.get_object()) {
                    const std::string_view name = member.unescaped_key();
                    simdjson::ondemand::value item = member.value();
                    if (name == "algorithm") manifest.algorithm = text(item);
                    else if (name == "signature") manifest.signature = text(item);
                    else if (name == "key_id" && !item.is_null()) manifest.key_id = text(item);
                }
            }
        }
        // Prints the same summary line as the other readers, so the runs can be compared for equal
        // output.
        return bench::print_summary(manifest);
    } catch (const simdjson::simdjson_error& error) {
        // On-demand errors, including ones that appear late while values are visited, end here
        // with status 1.
        std::cerr << error.what() << '\n';
        return 1;
    }
}
