#pragma once

// zorvek-publish: the update server's side of the release documents. It lays out, in a server folder,
// exactly the files that the launcher fetches and trusts, made with the project's own writers, rules
// and canonical signing payload.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zorvek/common/result.hpp"

namespace zorvek::publisher {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// What went wrong, for the standard error stream; never holds key material.
using Outcome = zorvek::Result<void, std::string>;

// Command-line options of one subcommand: "--name value" pairs and the remaining positional words.
struct Options {
    std::map<std::string, std::string> named;
    std::vector<std::string> positional;

    const std::string* find(const std::string& name) const;
};

// Parses `args` accepting only the named options in `allowed`; each may be given once.
zorvek::Result<Options, std::string> parse_options(const std::vector<std::string>& args,
                                                   const std::vector<std::string>& allowed);

// Names of the key files that keygen writes into its folder.
inline constexpr const char* kPrivateKeyFile = "update-signing-key.pem";
inline constexpr const char* kPublicKeyFile = "public-update-key.json";

Outcome run_keygen(const Options& options);
Outcome run_release(const Options& options);
Outcome run_news(const Options& options);

// Reads a whole file named on the command line, at most `max_bytes` long; the error is the operating
// system's text with the path ("cannot read PATH: REASON").
zorvek::Result<std::string, std::string> read_input_file(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace zorvek::publisher
