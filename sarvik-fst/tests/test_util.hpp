#pragma once
// Helpers shared by the transducer tests.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sarvik/common/write.hpp"
#include "sarvik/fst/builder.hpp"
#include "sarvik/fst/map.hpp"

namespace sarvik::fst::testing {

using Bytes = std::vector<std::uint8_t>;
using Pairs = std::vector<std::pair<std::string, Output>>;

inline std::span<const std::uint8_t> as_span(std::string_view s) {
  return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

inline std::string as_string(std::span<const std::uint8_t> b) { return std::string(b.begin(), b.end()); }

/// Builds a transducer from sorted pairs into a byte vector; fails the test on error.
inline Bytes build(const Pairs& pairs) {
  common::VecWriter writer;
  auto builder = make_map_builder(writer);
  EXPECT_TRUE(builder.has_value());
  for (const auto& [k, v] : pairs) {
    auto r = builder->insert(as_span(k), v);
    EXPECT_TRUE(r.has_value()) << k;
  }
  EXPECT_TRUE(std::move(*builder).finish().has_value());
  return writer.take();
}

inline Map open_map(const Pairs& pairs) {
  auto m = Map::from_bytes(build(pairs));
  EXPECT_TRUE(m.has_value());
  return std::move(*m);
}

/// Every pair a stream yields, keys as strings.
template <class S>
Pairs collect(S&& stream) {
  Pairs out;
  while (auto item = stream.next()) out.emplace_back(as_string(item->first), item->second);
  return out;
}

/// The 16 header bytes: version 2, type 0.
inline Bytes header() {
  Bytes h(16, 0);
  h[0] = 2;
  return h;
}

/// Header + node bytes + footer (key count, root address).
inline Bytes fst_bytes(const Bytes& nodes, std::uint64_t count, std::uint64_t root) {
  // Sized once and filled in place: g++ 12 Release warns (-Warray-bounds) on
  // inserting after the 16 header bytes.
  const Bytes head = header();
  Bytes out(head.size() + nodes.size() + 16);
  auto at = std::copy(head.begin(), head.end(), out.begin());
  at = std::copy(nodes.begin(), nodes.end(), at);
  for (int i = 0; i < 8; ++i) *at++ = static_cast<std::uint8_t>(count >> (8 * i));
  for (int i = 0; i < 8; ++i) *at++ = static_cast<std::uint8_t>(root >> (8 * i));
  return out;
}

}  // namespace sarvik::fst::testing
