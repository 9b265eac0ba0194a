// libFuzzer target for the latest-release pointer: read as a whole document, judged by the pointer rules,
// and, when it reads, written in both layouts into text that reads back equal.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.hpp"
#include "zorvek/contract/latest_release_pointer.hpp"

using namespace zorvek;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto pointer = json::read_document(fuzz::as_text(data, size), contract::deserialize_latest_release_pointer);
    if (!pointer.ok()) {
        fuzz::check_error(pointer.error(), size);
        return 0;
    }
    (void)contract::validate_release_pointer(pointer.value());
    fuzz::require_round_trip(pointer.value(), contract::serialize_latest_release_pointer,
                             contract::deserialize_latest_release_pointer);
    return 0;
}
