/*
 * Collects a u64 column's min, max, row count and the gcd of its value differences, and stores
 * them as four VInts: min, gcd, amplitude, row count.
 */
#include "sarvik/columnar/column_values/stats.hpp"

#include <algorithm>
#include <numeric>

#include "sarvik/common/vint.hpp"

namespace sarvik::columnar {

using common::IoError;
using common::IoResult;
using common::VInt;

std::uint64_t ColumnStats::num_bytes() const {
  // Sums the lengths of the same four VInts that serialize writes, so the two must stay in step.
  return VInt::encoded_len(min_value) + VInt::encoded_len(gcd) + VInt::encoded_len(amplitude()) +
         VInt::encoded_len(num_rows);
}

IoResult<void> ColumnStats::serialize(common::Write& writer) const {
  std::vector<std::uint8_t> buf;
  buf.reserve(4 * common::kMaxVIntLen);
  VInt::serialize_into_vec(min_value, buf);
  VInt::serialize_into_vec(gcd, buf);
  VInt::serialize_into_vec(amplitude(), buf);
  VInt::serialize_into_vec(num_rows, buf);
  return writer.write_all(buf);
}

IoResult<ColumnStats> ColumnStats::deserialize(common::ByteSpan& reader) {
  auto min_value = VInt::deserialize_u64(reader);
  if (!min_value) return std::unexpected(min_value.error());
  auto gcd = VInt::deserialize_u64(reader);
  if (!gcd) return std::unexpected(gcd.error());
  if (*gcd == 0) return std::unexpected(IoError::invalid_data(kGcdZeroMessage));
  auto amplitude = VInt::deserialize_u64(reader);
  if (!amplitude) return std::unexpected(amplitude.error());
  auto num_rows = VInt::deserialize_u64(reader);
  if (!num_rows) return std::unexpected(num_rows.error());
  // Row ids are 32-bit, so larger counts are rejected.
  if (*num_rows > UINT32_MAX) {
    return std::unexpected(IoError::invalid_data("column values of " + std::to_string(*num_rows) +
                                                 " rows (more than 2^32 - 1)"));
  }
  ColumnStats stats;
  stats.gcd = *gcd;
  stats.min_value = *min_value;
  // max is not stored; e.g. min 10, gcd 6 and amplitude 2 give 22.
  stats.max_value = *min_value + *gcd * *amplitude;
  stats.num_rows = static_cast<RowId>(*num_rows);
  return stats;
}

void StatsCollector::collect(std::uint64_t value) {
  if (!min_) {
    min_ = value;
    max_ = value;
  } else {
    min_ = std::min(*min_, value);
    max_ = std::max(max_, value);
  }
  ++num_rows_;
  if (!first_value_) {
    first_value_ = value;
    return;
  }
  // Taking absolute differences from the first value gives the gcd of all pairwise differences;
  // e.g. 10, 16, 22 give 6 and 12, so the gcd is 6.
  const std::uint64_t diff = value >= *first_value_ ? value - *first_value_ : *first_value_ - value;
  if (diff == 0) return;
  if (!gcd_) {
    gcd_ = diff;
    return;
  }
  // Once the gcd is 1 it cannot shrink further, and a diff it divides leaves it unchanged.
  if (*gcd_ == 1 || diff % *gcd_ == 0) return;
  gcd_ = std::gcd(diff, *gcd_);
}

ColumnStats StatsCollector::stats() const {
  ColumnStats stats;
  // With no values, or all values equal, the gcd is 1; with no values, min and max are 0.
  stats.gcd = gcd_.value_or(1);
  stats.min_value = min_.value_or(0);
  stats.max_value = min_ ? max_ : 0;
  stats.num_rows = num_rows_;
  return stats;
}

}  // namespace sarvik::columnar
