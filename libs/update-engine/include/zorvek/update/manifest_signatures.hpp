#pragma once

#include "zorvek/contract/game_manifest.hpp"

namespace zorvek::update {

// Whether two signature blocks are the same: equal algorithm and signature texts, and a key id absent
// in both or present in both with equal texts. Byte for byte: no case folding, no trimming.
bool manifest_signatures_equal(const contract::ManifestSignature& left, const contract::ManifestSignature& right);

}  // namespace zorvek::update
