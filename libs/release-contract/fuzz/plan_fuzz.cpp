// libFuzzer target for the staged update plan: read as a whole document and, when it reads, written in
// both layouts into text that reads back equal (the plan's manifest included).
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.hpp"
#include "zorvek/contract/update_plan.hpp"

using namespace zorvek;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto plan = json::read_document(fuzz::as_text(data, size), contract::deserialize_update_plan);
    if (!plan.ok()) {
        fuzz::check_error(plan.error(), size);
        return 0;
    }
    fuzz::require_round_trip(plan.value(), contract::serialize_update_plan, contract::deserialize_update_plan);
    return 0;
}
