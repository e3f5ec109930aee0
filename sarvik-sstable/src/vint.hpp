#pragma once
// The table's own variable-length integer (LEB128), distinct from the
// engine's VInt: 7 bits per byte, least significant group first, the top bit
// SET on every byte except the last. A u64 takes 1 to 10 bytes.
// Examples: 0 -> 00, 127 -> 7F, 128 -> 80 01, 300 -> AC 02.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sarvik::sstable::vint {

/// The longest encoding of a u64 (ceil(64 / 7)).
inline constexpr std::size_t kMaxLen = 10;

/// Writes the encoding of `value` at the front of `buffer` and returns its length.
std::size_t serialize(std::uint64_t value, std::span<std::uint8_t, kMaxLen> buffer);
/// Appends the encoding of `value` to `out`.
void serialize_into_vec(std::uint64_t value, std::vector<std::uint8_t>& out);

/// Reads one value from the front of `bytes` and advances past it. None, with
/// `bytes` unchanged, when the bytes end inside the value, when it runs past
/// 10 bytes or when it does not fit in 64 bits (damaged input).
[[nodiscard]] std::optional<std::uint64_t> deserialize_read(std::span<const std::uint8_t>& bytes);

}  // namespace sarvik::sstable::vint
