#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kb {

inline constexpr std::size_t kSha1Bytes = 20;
using Sha1Digest = std::array<std::uint8_t, kSha1Bytes>;

// SHA-1 of bytes: what Anki checks fields with, and a stable spread for ids made from keys.
// Not for anything that must resist a forger.
Sha1Digest sha1Of(std::string_view bytes);

// The first eight bytes of a digest as a big-endian number.
std::uint64_t leadingUint64(const Sha1Digest& digest);

} // namespace kb
