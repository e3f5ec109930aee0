#pragma once
// Map: a transducer used as an ordered map from byte-string keys to u64 values.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "sarvik/common/write.hpp"
#include "sarvik/fst/builder.hpp"
#include "sarvik/fst/error.hpp"
#include "sarvik/fst/fst.hpp"
#include "sarvik/fst/stream.hpp"

namespace sarvik::fst {

/// An opened transducer of type 0 seen as an ordered map. Copies share the bytes.
class Map {
 public:
  /// Opens `bytes` with the checks of `Fst::from_bytes`.
  [[nodiscard]] static FstResult<Map> from_bytes(std::vector<std::uint8_t> bytes) {
    auto fst = Fst::from_bytes(std::move(bytes));
    if (!fst) return std::unexpected(std::move(fst.error()));
    return Map(std::move(*fst));
  }

  /// Opens shared bytes with the same checks.
  [[nodiscard]] static FstResult<Map> open(common::OwnedBytes bytes) {
    auto fst = Fst::open(std::move(bytes));
    if (!fst) return std::unexpected(std::move(fst.error()));
    return Map(std::move(*fst));
  }

  /// Builds a map in memory from (key, value) pairs in strictly increasing key
  /// order; an unordered or repeated key gives the builder's error.
  template <class Range>
  [[nodiscard]] static FstResult<Map> from_iter(const Range& pairs) {
    std::vector<std::uint8_t> initial;
    initial.reserve(kInitialCapacity);
    common::VecWriter writer(std::move(initial));
    auto builder = make_map_builder(writer);
    if (!builder) return std::unexpected(std::move(builder.error()));
    if (auto r = builder->extend_iter(pairs); !r) return std::unexpected(std::move(r.error()));
    if (auto r = std::move(*builder).finish(); !r) return std::unexpected(std::move(r.error()));
    return from_bytes(writer.take());
  }

  explicit Map(Fst fst) : fst_(std::move(fst)) {}

  /// The value of `key`, none when absent.
  [[nodiscard]] std::optional<Output> get(std::span<const std::uint8_t> key) const noexcept { return fst_.get(key); }
  [[nodiscard]] std::optional<Output> get(std::string_view key) const noexcept { return fst_.get(key); }
  [[nodiscard]] bool contains_key(std::span<const std::uint8_t> key) const noexcept { return fst_.contains_key(key); }
  /// The number of keys.
  [[nodiscard]] std::uint64_t len() const noexcept { return fst_.len(); }

  /// A range stream builder over all keys.
  [[nodiscard]] StreamBuilder<MatchAllAutomaton> range() const { return fst::range(fst_); }
  /// Every key in order.
  [[nodiscard]] Stream<> stream() const { return range().into_stream(); }
  /// A stream builder over the keys `automaton` matches (borrowed; must outlive the stream).
  template <Automaton A>
  [[nodiscard]] StreamBuilder<A> search(const A& automaton) const {
    return fst::search(fst_, automaton);
  }

  [[nodiscard]] const Fst& as_fst() const noexcept { return fst_; }

 private:
  // Starting room of the byte vector `from_iter` builds into.
  static constexpr std::size_t kInitialCapacity = 10240;

  Fst fst_;
};

}  // namespace sarvik::fst
