/*
 * Encodes and decodes the LEB128 integers described in vint.hpp; the decoder consumes one value
 * from the front of a span.
 */
#include "vint.hpp"

namespace sarvik::sstable::vint {

std::size_t serialize(std::uint64_t value, std::span<std::uint8_t, kMaxLen> buffer) {
  std::size_t n = 0;
  // Each pass emits the low seven bits with the continuation bit set: for 300 it writes AC, and
  // the 2 left over is below 0x80, so it ends as 02.
  while (value >= 0x80) {
    buffer[n++] = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  buffer[n++] = static_cast<std::uint8_t>(value);
  return n;
}

void serialize_into_vec(std::uint64_t value, std::vector<std::uint8_t>& out) {
  std::uint8_t buf[kMaxLen];
  const std::size_t n = serialize(value, std::span<std::uint8_t, kMaxLen>(buf, kMaxLen));
  out.insert(out.end(), buf, buf + n);
}

std::optional<std::uint64_t> deserialize_read(std::span<const std::uint8_t>& bytes) {
  std::uint64_t result = 0;
  for (std::size_t i = 0; i < bytes.size() && i < kMaxLen; ++i) {
    const std::uint8_t b = bytes[i];
    const std::uint64_t group = b & 0x7F;
    // The tenth byte holds bit 63 only.
    if (i == kMaxLen - 1 && group > 1) return std::nullopt;
    result |= group << (7 * i);
    if ((b & 0x80) == 0) {
      // The span is narrowed only on success, so each failure leaves it as it was.
      bytes = bytes.subspan(i + 1);
      return result;
    }
  }
  return std::nullopt;
}

}  // namespace sarvik::sstable::vint
