/*
 * Tests that manifest_signatures_equal treats two signatures as equal only when the algorithm, the
 * signature text and the optional key id match byte for byte, with no folding of case or
 * whitespace. Each case is checked in both argument orders so the comparison is shown to be
 * symmetric.
 */
#include "zorvek/update/manifest_signatures.hpp"

#include <gtest/gtest.h>

namespace zorvek::update {
namespace {

TEST(ManifestSignatures, EqualOnlyWhenEveryPartIsTheSameBytes) {
    using contract::ManifestSignature;
    const ManifestSignature base{"ed25519", "c2ln", std::string("dev-1")};
    struct Case {
        const char* name;
        ManifestSignature other;
        bool equal;
    };
    // A key id that is absent never equals one that is present, not even an empty one, and the
    // algorithm name is compared with its case.
    const Case cases[] = {
        {"identical", base, true},
        {"key id missing on one side", ManifestSignature{"ed25519", "c2ln", std::nullopt}, false},
        {"key id differs", ManifestSignature{"ed25519", "c2ln", std::string("dev-2")}, false},
        {"key id differs in case", ManifestSignature{"ed25519", "c2ln", std::string("DEV-1")}, false},
        {"empty key id is still a key id", ManifestSignature{"ed25519", "c2ln", std::string()}, false},
        {"algorithm case", ManifestSignature{"Ed25519", "c2ln", std::string("dev-1")}, false},
        {"signature padded", ManifestSignature{"ed25519", "c2ln ", std::string("dev-1")}, false},
        {"signature differs", ManifestSignature{"ed25519", "c2lo", std::string("dev-1")}, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Swapping the arguments must give the same answer, so a one-sided comparison would fail
        // here.
        EXPECT_EQ(manifest_signatures_equal(base, entry.other), entry.equal);
        EXPECT_EQ(manifest_signatures_equal(entry.other, base), entry.equal);
    }
    // Two signatures that both lack a key id are equal when the other two parts match.
    const ManifestSignature without_key{"ed25519", "c2ln", std::nullopt};
    EXPECT_TRUE(manifest_signatures_equal(without_key, ManifestSignature{"ed25519", "c2ln", std::nullopt}));
}

}  // namespace
}  // namespace zorvek::update
