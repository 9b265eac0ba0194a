// libFuzzer target for the JSON reader: reads the input as a whole document, as a record, and as a
// buffered value, and checks that what was read writes out and reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "zorvek/json/read.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/record.hpp"
#include "zorvek/json/writer.hpp"

namespace {

using namespace zorvek::json;

// std::abort ends the process, which libFuzzer reports as a crash for the current input.
void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The error text follows the variant-name form, so `read_enum` reports it as written, at the
// position just after the name.
zorvek::Result<int, std::string> parse_variant(std::string_view text) {
    if (text == "stable") return 0;
    if (text == "beta") return 1;
    return zorvek::fail("unknown variant `" + std::string(text) + "`, expected `stable` or `beta`");
}

// Mirrors the fields read by `read_sample`. The defaulted equality lets the byte read be compared
// with the buffered read, and `variant` stays -1 until a name is accepted.
struct Sample {
    std::string name;
    std::uint64_t size = 0;
    std::optional<bool> flag;
    std::optional<std::int32_t> priority;
    int variant = -1;
    std::optional<std::string> inner_name;

    bool operator==(const Sample&) const = default;
};

// A nested one-field record; its name is stored into the optional `inner_name` through `into`.
Result<std::string> read_inner(Source& source) {
    std::string name;
    const Field fields[] = {{"name", Presence::Required, into(name, read_string)}};
    ZORVEK_TRY(read_record(source, "Inner", fields));
    return name;
}

Result<Sample> read_sample(Source& source) {
    Sample sample;
    const Field fields[] = {
        {"name", Presence::Required, into(sample.name, read_string)},
        {"size", Presence::Required, into(sample.size, read_u64)},
        {"flag", Presence::Optional, into(sample.flag, read_bool)},
        {"priority", Presence::Optional, into(sample.priority, read_i32)},
        {"variant", Presence::Required,
         [&](Source& inner) -> Result<void> {
             // Accepts either the string form or the single-key object form; a refusal passes
             // through unchanged as the field's error.
             auto variant = read_enum(inner, parse_variant);
             if (!variant.ok()) return std::move(variant).failure();
             sample.variant = variant.value();
             return {};
         }},
        {"inner", Presence::Optional, into(sample.inner_name, read_inner)},
    };
    ZORVEK_TRY(read_record(source, "Sample", fields));
    return sample;
}

// Checks what every read error must hold: a non-empty message, a 1-based line, and a column no
// larger than the input, since a column counts bytes on one line.
void check_error(const Error& error, std::size_t size) {
    require(!error.message.empty());
    require(error.line >= 1);
    require(error.column <= size);
    const std::string shown = format_error(error);
    require(shown.find(" at line ") != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    auto value = parse_document(bytes);
    if (!value.ok()) {
        check_error(value.error(), size);
    } else {
        // Whatever parses must write out in both layouts and parse back equal; numbers are
        // compared by their text, so the writer must keep that text exactly.
        for (const Layout layout : {Layout::Compact, Layout::Pretty}) {
            const std::string text = to_json_text(value.value(), layout);
            auto again = parse_document(text);
            require(again.ok());
            require(again.value() == value.value());
        }
        // Reading the buffered value back through a cursor must copy it whole and equal.
        ValueReader cursor(value.value(), Position{});
        auto copy = read_value(cursor);
        require(copy.ok());
        require(copy.value() == value.value());
    }

    // The same bytes are read a second time, directly as a Sample record through the byte reader.
    auto sample = read_document(bytes, read_sample);
    if (!sample.ok()) {
        check_error(sample.error(), size);
    } else {
        // A document read as a record is a sound value, and its buffered form reads the same.
        require(value.ok());
        // A buffered value must accept every form the byte reader accepts and produce the same
        // fields.
        ValueReader cursor(value.value(), Position{});
        auto buffered = read_sample(cursor);
        require(buffered.ok());
        require(buffered.value() == sample.value());
    }
    return 0;
}
