#pragma once

// The largest documents the launcher reads, from the update server or from disk. A larger document is
// refused before it is read whole, so that no server, file or link can make the launcher hold an
// unbounded amount of memory.

#include <cstdint>

namespace zorvek::contract {

// The latest-release pointer, a detached manifest signature, and the news list.
inline constexpr std::uint64_t kMaxPointerDocumentBytes = 4ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxSignatureDocumentBytes = 4ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxNewsDocumentBytes = 4ull * 1024 * 1024;

// A game manifest, and the staged plan and manifest copy that are written from one.
inline constexpr std::uint64_t kMaxManifestDocumentBytes = 64ull * 1024 * 1024;

// The public update key document.
inline constexpr std::uint64_t kMaxKeyDocumentBytes = 64ull * 1024;

}  // namespace zorvek::contract
