#pragma once
// Helpers of the table tests: building tables in memory and reading them back.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/sstable/dictionary.hpp"
#include "sarvik/sstable/value.hpp"
#include "sarvik/sstable/writer.hpp"

namespace sarvik::sstable::testing {

using Bytes = std::vector<std::uint8_t>;

inline common::ByteSpan span_of(const std::string& s) {
  return common::ByteSpan(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}
inline std::string str_of(common::ByteSpan b) { return std::string(b.begin(), b.end()); }

/// A key-only table of `keys` (in order).
inline Bytes build_void(const std::vector<std::string>& keys) {
  common::VecWriter out;
  Writer<VoidSSTable> writer(out);
  for (const std::string& k : keys) EXPECT_TRUE(writer.insert(k, VoidValue{}).has_value());
  EXPECT_TRUE(std::move(writer).finish().has_value());
  return out.take();
}

/// Keys with contiguous ranges: key i covers [sum of lens before i, + len_i).
inline Bytes build_range(const std::vector<std::pair<std::string, std::uint64_t>>& keys, std::uint64_t start = 0) {
  common::VecWriter out;
  Writer<RangeSSTable> writer(out);
  std::uint64_t pos = start;
  for (const auto& [k, len] : keys) {
    EXPECT_TRUE(writer.insert(k, common::ByteRange{pos, pos + len}).has_value());
    pos += len;
  }
  EXPECT_TRUE(std::move(writer).finish().has_value());
  return out.take();
}

/// `n` keys "key" + zero-padded number: sorted, with shared prefixes, 9 bytes each.
inline std::vector<std::string> numbered_keys(std::size_t n) {
  std::vector<std::string> keys;
  keys.reserve(n);
  char buf[32];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "key%06zu", i);
    keys.emplace_back(buf);
  }
  return keys;
}

template <class S = VoidSSTable>
Dictionary<S> open_dict(const Bytes& bytes) {
  auto d = Dictionary<S>::from_bytes(common::OwnedBytes(bytes));
  EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().to_string());
  return std::move(*d);
}

/// (key, ordinal) of every key the stream yields.
template <class S>
std::vector<std::pair<std::string, std::uint64_t>> drain(Streamer<S> s) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  while (s.advance()) out.emplace_back(str_of(s.key()), s.term_ord());
  EXPECT_FALSE(s.error().has_value()) << s.error()->to_string();
  return out;
}

inline void put_u32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
inline void put_u64(Bytes& b, std::size_t at, std::uint64_t v) { std::memcpy(b.data() + at, &v, 8); }
inline std::uint64_t get_u64(const Bytes& b, std::size_t at) {
  std::uint64_t v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}
inline std::uint32_t get_u32(const Bytes& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

}  // namespace sarvik::sstable::testing
