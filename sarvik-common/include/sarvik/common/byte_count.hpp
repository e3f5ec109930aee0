#pragma once
// A number of bytes, shown in decimal units in messages.

#include <compare>
#include <cstdint>
#include <string>

namespace sarvik::common {

/// A u64 byte count. Its display text is `human_readable()`.
struct ByteCount {
  std::uint64_t value = 0;

  /// Below 1,000: "{n} B". Otherwise the largest of KB (1e3), MB (1e6),
  /// GB (1e9), TB (1e12), PB (1e15) not above the count, with two decimals:
  /// "1.00 KB", "1.50 MB"; the largest u64 reads "18446.74 PB".
  [[nodiscard]] std::string human_readable() const;
  /// Same text as `human_readable()`.
  [[nodiscard]] std::string to_string() const { return human_readable(); }

  friend auto operator<=>(const ByteCount&, const ByteCount&) = default;
};

}  // namespace sarvik::common
