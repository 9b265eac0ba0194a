// zorvek-sha256-bench FILE...: hashes each file with the core's sha256_file and prints "DIGEST  PATH"
// lines, so that bench/run-sha256 can time it against sha256sum and openssl dgst on the same files and
// check that all three agree. Exit status 1 when a file cannot be hashed.
#include <cstdio>
#include <string>

#include "zorvek/core/file_verifier.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: zorvek-sha256-bench FILE...\n", stderr);
        return 2;
    }
    int status = 0;
    std::string lines;
    for (int i = 1; i < argc; ++i) {
        const auto digest = zorvek::core::sha256_file(argv[i]);
        if (!digest.ok()) {
            std::fprintf(stderr, "%s\n", digest.error().diagnostic_message.c_str());
            status = 1;
            continue;
        }
        lines += digest.value();
        lines += "  ";
        lines += argv[i];
        lines += '\n';
    }
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    return status;
}
