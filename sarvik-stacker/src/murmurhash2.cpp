/*
 * Maps a byte span to a 32-bit hash: the key length is folded into a fixed seed, each four-byte
 * block is scrambled into the state, up to three tail bytes are mixed in, and a final
 * shift-multiply-shift spreads high bits downward.
 */
#include "sarvik/stacker/murmurhash2.hpp"

#include <cstring>

namespace sarvik::stacker {

std::uint32_t murmurhash2(std::span<const std::uint8_t> key) {
  constexpr std::uint32_t kMultiplier = 0x5BD1'E995;
  constexpr std::uint32_t kShift = 24;
  constexpr std::uint32_t kSeed = 0xC13F'64AF;
  const std::size_t len = key.size();
  std::uint32_t h = kSeed ^ static_cast<std::uint32_t>(len);
  const std::uint8_t* p = key.data();
  std::size_t remaining = len;
  while (remaining >= 4) {
    std::uint32_t k;
    // memcpy reads the block without an aligned load, in host byte order.
    std::memcpy(&k, p, 4);
    k *= kMultiplier;
    k ^= k >> kShift;
    k *= kMultiplier;
    h *= kMultiplier;
    h ^= k;
    p += 4;
    remaining -= 4;
  }
  if (remaining > 0) {
    std::uint32_t tail = 0;
    for (std::size_t i = 0; i < remaining; ++i) tail |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    h ^= tail;
    h *= kMultiplier;
  }
  h ^= h >> 13;
  h *= kMultiplier;
  h ^= h >> 15;
  return h;
}

}  // namespace sarvik::stacker
