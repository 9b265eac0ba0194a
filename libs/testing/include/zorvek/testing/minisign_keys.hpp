#pragma once

// minisign key pairs and signatures made at test time with Debian's `minisign`.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zorvek/testing/child_process.hpp"
#include "zorvek/testing/temp_folder.hpp"

namespace zorvek::testing {

// A throw-away key pair made by `minisign -G -W` (no password).
struct MinisignTestKey {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;

    std::string public_text() const { return read_file(public_file); }
};

// Makes the key pair NAME.pub / NAME.key in `folder`.
inline MinisignTestKey make_minisign_key(const std::filesystem::path& folder, std::string_view name = "release") {
    MinisignTestKey key{folder / (std::string(name) + ".pub"), folder / (std::string(name) + ".key")};
    const auto made = run_process({"minisign", "-G", "-W", "-f", "-p", key.public_file.string(), "-s",
                                   key.secret_file.string()});
    if (made.exit_code != 0) {
        throw std::runtime_error("minisign -G failed: " + made.err);
    }
    return key;
}

// The .minisig text of `file` signed with `key`: prehashed (minisign's default), or legacy when asked.
inline std::string minisign_sign(const MinisignTestKey& key, const std::filesystem::path& file, bool legacy = false) {
    const std::filesystem::path signature = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
    std::vector<std::string> command = {"minisign", "-S", "-s", key.secret_file.string(), "-m", file.string(),
                                        "-x", signature.string()};
    if (legacy) {
        command.insert(command.begin() + 2, "-l");
    }
    const auto signed_file = run_process(command);
    if (signed_file.exit_code != 0) {
        throw std::runtime_error("minisign -S failed: " + signed_file.err);
    }
    return read_file(signature);
}

}  // namespace zorvek::testing
