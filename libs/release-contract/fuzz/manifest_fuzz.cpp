// libFuzzer target for the game manifest: the streaming reader must agree with the plain buffered reader
// (the same manifest, or the same error at the same place), on its own and nested in another document;
// a manifest that reads is then judged by the manifest rules, gives its canonical signing payload, and
// writes out in both layouts into text that reads back equal with the same payload.
#include <cstddef>
#include <cstdint>

#include "../tests/buffered_manifest_reader.hpp"
#include "fuzz_checks.hpp"
#include "zorvek/contract/canonical_payload.hpp"
#include "zorvek/contract/manifest_rules.hpp"

using namespace zorvek;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    for (const bool nested : {false, true}) {
        const auto streamed = contract::test::read_manifest_text(bytes, nested, contract::deserialize_game_manifest);
        const auto buffered = contract::test::read_manifest_text(bytes, nested, contract::test::read_manifest_buffered);
        fuzz::require(streamed.ok() == buffered.ok());
        if (!streamed.ok()) {
            fuzz::require(streamed.error() == buffered.error());
            if (!nested) {
                fuzz::check_error(streamed.error(), size);
            }
            continue;
        }
        fuzz::require(streamed.value() == buffered.value());
        if (nested) {
            continue;
        }
        const contract::GameManifest& manifest = streamed.value();
        (void)contract::validate_game_manifest(manifest);
        const auto payload = contract::canonical_signing_payload(manifest.payload);
        fuzz::require_round_trip(manifest, [](json::Writer& w, const auto& m) { contract::serialize_game_manifest(w, m); },
                                 contract::deserialize_game_manifest);
        for (const json::Layout layout : {json::Layout::Compact, json::Layout::Pretty}) {
            std::string text;
            contract::serialize_game_manifest(text, manifest, layout);
            const auto again = json::read_document(text, contract::deserialize_game_manifest);
            const auto again_payload = contract::canonical_signing_payload(again.value().payload);
            fuzz::require(again_payload.ok() == payload.ok());
            if (payload.ok()) {
                fuzz::require(again_payload.value() == payload.value());
            }
        }
    }
    return 0;
}
