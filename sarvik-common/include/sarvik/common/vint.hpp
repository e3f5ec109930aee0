#pragma once
// The engine's variable-length unsigned integer.
//
// Layout: 7-bit groups, least significant group first, one per byte in bits
// 0-6. Bit 7 is CLEAR on every byte but the last and SET on the last one (the
// set top bit ends the number). Minimal: n bytes for values below 2^(7n);
// at most 10 bytes for u64, 19 for u128. Examples: 0 -> 80, 127 -> FF,
// 128 -> 00 81, 300 -> 2C 82.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sarvik/common/io_error.hpp"
#include "sarvik/common/u128.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::common {

/// The largest encoded length of a u64 (ceil(64 / 7)).
inline constexpr std::size_t kMaxVIntLen = 10;
/// The largest encoded length of a u128 (ceil(128 / 7)).
inline constexpr std::size_t kMaxVIntU128Len = 19;

/// The reader's error for an input that ends before the stop byte (kind invalid data).
inline constexpr const char* kVIntEndOfBufferMessage = "Reach end of buffer while reading VInt";
/// The message of a malformed u32 VInt.
inline constexpr const char* kInvalidVInt32Message = "Corrupted data. Invalid VInt 32";

/// An unsigned 64-bit value in its variable-length form.
class VInt {
 public:
  constexpr VInt() = default;
  constexpr explicit VInt(std::uint64_t value) : value_(value) {}

  [[nodiscard]] constexpr std::uint64_t val() const { return value_; }

  /// Encodes `value` into `buffer` and returns the number of bytes used (1 to 10). Never allocates.
  static std::size_t serialize_into(std::uint64_t value, std::array<std::uint8_t, kMaxVIntLen>& buffer);
  /// Appends the encoded bytes of `value` to `out` (one reservation).
  static void serialize_into_vec(std::uint64_t value, std::vector<std::uint8_t>& out);
  /// The encoded length of `value` (1 to 10).
  [[nodiscard]] static constexpr std::size_t encoded_len(std::uint64_t value) {
    std::size_t n = 1;
    while (value >= 128) {
      value >>= 7;
      ++n;
    }
    return n;
  }

  /// Writes the encoded bytes with one `write_all`; the writer's error is returned unchanged.
  [[nodiscard]] IoResult<void> serialize(Write& writer) const;
  /// Reads one VInt from the front of `reader` and advances it. An input that
  /// ends before the stop byte fails (invalid data, "Reach end of buffer while
  /// reading VInt"); the bytes seen stay consumed. An eleventh byte without a
  /// stop bit is invalid data too (no engine writer produces it); data bits
  /// past bit 63 in the tenth byte are dropped.
  [[nodiscard]] static IoResult<VInt> deserialize(ByteSpan& reader);
  /// `deserialize(reader)` as a plain u64.
  [[nodiscard]] static IoResult<std::uint64_t> deserialize_u64(ByteSpan& reader);

  friend constexpr bool operator==(VInt, VInt) = default;

 private:
  std::uint64_t value_ = 0;
};

/// Reads a VInt of at most 5 bytes from the front of checked in-memory data
/// (data this process wrote itself) and advances past it. Data bits past bit
/// 31 are dropped. No stop bit within 5 bytes (or the end of `data`) is a
/// broken invariant: the process stops with "Corrupted data. Invalid VInt 32".
[[nodiscard]] std::uint32_t read_u32_vint(ByteSpan& data);
/// `read_u32_vint` for data read from files: the same result, but a missing
/// stop bit fails with invalid data "Corrupted data. Invalid VInt 32" and
/// consumes nothing.
[[nodiscard]] IoResult<std::uint32_t> try_read_u32_vint(ByteSpan& data);

/// An unsigned 128-bit value in the same variable-length form (1 to 19 bytes).
class VIntU128 {
 public:
  constexpr VIntU128() = default;
  constexpr explicit VIntU128(u128 value) : value_(value) {}
  [[nodiscard]] constexpr u128 val() const { return value_; }

  /// Writes the encoded bytes with one `write_all`.
  [[nodiscard]] IoResult<void> serialize(Write& writer) const;
  /// Reads one 128-bit VInt; errors as `VInt::deserialize` (20th byte without stop bit: invalid data).
  [[nodiscard]] static IoResult<VIntU128> deserialize(ByteSpan& reader);

  friend constexpr bool operator==(VIntU128, VIntU128) = default;

 private:
  u128 value_ = 0;
};

/// Encodes `value` into `buffer`, returning the length used (1 to 19).
std::size_t serialize_vint_u128_into(u128 value, std::array<std::uint8_t, kMaxVIntU128Len>& buffer);
/// Appends the 128-bit form of `value` to `out`.
void serialize_vint_u128(u128 value, std::vector<std::uint8_t>& out);

}  // namespace sarvik::common
