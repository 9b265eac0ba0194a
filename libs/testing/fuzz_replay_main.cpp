// The main of a fuzz harness in the builds without libFuzzer: runs the harness's LLVMFuzzerTestOneInput once
// on every input named on the command line, a folder standing for every regular file under it (in name
// order), the way libFuzzer replays a corpus. Each input is handed over in a buffer of exactly its size, so
// that AddressSanitizer sees a read past its end. Exits 0 when every input ran; 1 when a path is missing,
// a file cannot be read or a path holds no input at all; a harness that finds a fault ends the process
// itself (abort or a sanitizer report).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "zorvek/common/file_read.hpp"
#include "zorvek/common/result.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The inputs that `path` names: itself when it is a regular file, every regular file under it when it is a
// folder.
zorvek::Result<std::vector<fs::path>, std::string> inputs_of(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) {
        return zorvek::fail(path.string() + ": " + error.message());
    }
    if (fs::is_regular_file(status)) {
        return std::vector<fs::path>{path};
    }
    if (!fs::is_directory(status)) {
        return zorvek::fail(path.string() + ": neither a file nor a folder");
    }
    std::vector<fs::path> inputs;
    fs::recursive_directory_iterator it(path, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error)) {
            inputs.push_back(it->path());
        }
    }
    if (error) {
        return zorvek::fail(path.string() + ": " + error.message());
    }
    if (inputs.empty()) {
        return zorvek::fail(path.string() + ": no input files");
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " FILE_OR_FOLDER...\n";
        return 2;
    }
    // Every path is listed before any input runs, so that a wrong path fails at once.
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        auto listed = inputs_of(argv[i]);
        if (!listed.ok()) {
            std::cerr << "replay: " << listed.error() << '\n';
            return 1;
        }
        inputs.insert(inputs.end(), listed.value().begin(), listed.value().end());
    }
    for (const fs::path& input : inputs) {
        const auto bytes = zorvek::read_whole_file(input);
        if (!bytes.ok()) {
            std::cerr << "replay: " << input.string() << ": " << bytes.error().message << '\n';
            return 1;
        }
        // Named before it runs: when the harness ends the process, the last name is the input at fault.
        std::cerr << "replay: " << input.string() << '\n';
        const std::size_t size = bytes.value().size();
        const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        std::memcpy(buffer.get(), bytes.value().data(), size);
        LLVMFuzzerTestOneInput(buffer.get(), size);
    }
    std::cerr << "replay: " << inputs.size() << " inputs ran\n";
    return 0;
}
