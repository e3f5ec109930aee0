#pragma once
// `ColumnStats`: the statistics header of a block of u64 column values, and
// the collector that computes it in one pass.
//
// | field                       | form |
// |-----------------------------|------|
// | min_value                   | VInt |
// | gcd (never 0)               | VInt |
// | (max_value - min_value)/gcd | VInt |
// | num_rows                    | VInt |

#include <cstdint>
#include <optional>

#include "sarvik/columnar/column_values/column_values.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::columnar {

/// The read error of a stats header whose gcd is 0 (kind invalid data).
inline constexpr const char* kGcdZeroMessage = "GCD of 0 is forbidden";

/// Statistics of one block of u64 values: every value v has
/// min_value <= v <= max_value and (v - min_value) % gcd == 0.
struct ColumnStats {
  std::uint64_t gcd = 1;
  std::uint64_t min_value = 0;
  std::uint64_t max_value = 0;
  RowId num_rows = 0;

  /// (max_value - min_value) / gcd: the largest code of a value.
  [[nodiscard]] std::uint64_t amplitude() const { return (max_value - min_value) / gcd; }
  /// The serialized size: the sum of the four VInt lengths.
  [[nodiscard]] std::uint64_t num_bytes() const;
  [[nodiscard]] common::IoResult<void> serialize(common::Write& writer) const;
  /// Reads the header from the front of `reader` and advances it. A VInt cut
  /// short: "Reach end of buffer while reading VInt"; gcd 0: "GCD of 0 is
  /// forbidden"; a row count above 2^32 - 1: invalid data. max_value is
  /// rebuilt as min_value + gcd * amplitude (wrapping).
  [[nodiscard]] static common::IoResult<ColumnStats> deserialize(common::ByteSpan& reader);

  friend bool operator==(const ColumnStats&, const ColumnStats&) = default;
};

/// Collects min, max, row count and the gcd of the differences to the first value.
class StatsCollector {
 public:
  void collect(std::uint64_t value);
  /// gcd 1 when none was found; min and max (0, 0) when no value came.
  [[nodiscard]] ColumnStats stats() const;

 private:
  std::optional<std::uint64_t> min_;
  std::uint64_t max_ = 0;
  RowId num_rows_ = 0;
  std::optional<std::uint64_t> first_value_;
  std::optional<std::uint64_t> gcd_;
};

}  // namespace sarvik::columnar
