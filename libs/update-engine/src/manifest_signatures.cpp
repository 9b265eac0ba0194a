/*
 * Decides whether two manifest signatures are identical: same algorithm, same signature text, and
 * matching key ids.
 */
#include "zorvek/update/manifest_signatures.hpp"

namespace zorvek::update {

bool manifest_signatures_equal(const contract::ManifestSignature& left, const contract::ManifestSignature& right) {
    if (left.algorithm != right.algorithm || left.signature != right.signature) {
        return false;
    }
    if (left.key_id.has_value() != right.key_id.has_value()) {
        return false;
    }
    // Two absent key ids count as equal; two present ones must hold the same value.
    return !left.key_id || *left.key_id == *right.key_id;
}

}  // namespace zorvek::update
