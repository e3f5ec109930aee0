/*
 * Builds column bytes in memory and independent expected results for the columnar tests. The
 * serialize helpers write through a VecWriter and record any failure as a non-fatal expectation
 * with its error text, so a test keeps running and compares what was written. hex turns bytes into
 * comparable text, while brute_force and collect give reference answers for range searches and
 * value iterators.
 */
#pragma once
// Helpers of the columnar tests: writing columns into memory, hex dumps,
// brute-force reference searches.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sarvik/columnar/column_index/column_index.hpp"
#include "sarvik/columnar/column_values/column_values.hpp"
#include "sarvik/columnar/column_values/u64_codec.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::columnar::testing {

using Bytes = std::vector<std::uint8_t>;

/// "00 85 8A" for {0x00, 0x85, 0x8A}.
inline std::string hex(const Bytes& bytes) {
  // Each byte becomes two uppercase digits, high nibble first: 0x8A gives 8 from 0x8A >> 4, then A
  // from 0x8A & 15 = 10; an empty vector gives "".
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

inline Bytes serialize_u64(const std::vector<std::uint64_t>& values,
                           std::span<const CodecType> codecs = kColumnValuesCodecs) {
  common::VecWriter w;
  const auto r = serialize_u64_based_column_values(SliceIterable<std::uint64_t>(values), codecs, w);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
  return w.take();
}

/// A serialized optional column index over `num_rows` rows.
inline Bytes optional_bytes(const std::vector<RowId>& rows, RowId num_rows) {
  common::VecWriter w;
  const SliceIterable<RowId> iterable(rows);
  auto n = serialize_column_index({SerializableColumnIndex::Optional{num_rows, iterable}}, w);
  EXPECT_TRUE(n.has_value());
  // The returned length must match the number of bytes actually written.
  EXPECT_EQ(n.value_or(0), w.bytes().size());
  return w.take();
}

/// A serialized multivalued column index of the start offsets `starts`.
inline Bytes multivalued_bytes(const std::vector<RowId>& starts) {
  common::VecWriter w;
  const SliceIterable<RowId> iterable(starts);
  auto n = serialize_column_index({SerializableColumnIndex::Multivalued{iterable}}, w);
  EXPECT_TRUE(n.has_value());
  EXPECT_EQ(n.value_or(0), w.bytes().size());
  return w.take();
}

template <class T = std::uint64_t>
SharedColumnValues<T> load_u64(const Bytes& bytes) {
  auto column = load_u64_based_column_values<T>(common::OwnedBytes(bytes));
  EXPECT_TRUE(column.has_value()) << (column ? "" : column.error().to_string());
  // On failure the error is recorded and nullptr is returned, which callers must check before use.
  return column ? *column : nullptr;
}

/// Rows of `rows` (end capped at values.size()) whose value lies in [low, high].
template <class T>
std::vector<RowId> brute_force(const std::vector<T>& values, T low, T high, RowRange rows) {
  std::vector<RowId> out;
  // Example: values {5, 1, 7}, low 2, high 7, rows [0, 10): end caps at 3 and rows 0 and 2 are
  // returned; a start at or past end gives none.
  const RowId end = std::min<RowId>(rows.end, static_cast<RowId>(values.size()));
  for (RowId r = rows.start; r < end; ++r) {
    if (low <= values[r] && values[r] <= high) out.push_back(r);
  }
  return out;
}

template <class T>
std::vector<T> collect(ValueIterator<T>& iter) {
  std::vector<T> out;
  while (auto v = iter.next()) out.push_back(*v);
  return out;
}

}  // namespace sarvik::columnar::testing
