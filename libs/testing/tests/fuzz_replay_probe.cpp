// A harness for the replay main's own test: writes each input it is given to standard output on a line of
// its own (unbuffered, so that nothing written is lost when a later input ends the process), aborts on the
// input `abort` and reads one byte past the end of the input `overread`.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input == "abort") {
        std::abort();
    }
    if (input == "overread") {
        const volatile std::uint8_t past = data[size];
        (void)past;
    }
    const std::string line = std::string(input) + '\n';
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        std::abort();
    }
    return 0;
}
