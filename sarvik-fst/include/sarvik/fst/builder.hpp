#pragma once
// `Builder`: writes sorted keys with u64 values as a transducer, progressively,
// into a writer it borrows.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "sarvik/common/write.hpp"
#include "sarvik/fst/error.hpp"
#include "sarvik/fst/format.hpp"

namespace sarvik::fst {

/// Writes a transducer of sorted keys into an engine writer the caller owns
/// and keeps alive until the builder is finished or dropped. Nodes are written
/// as soon as no later key can change them, so the writer receives the
/// transducer progressively. After any error the builder must be abandoned.
class Builder {
 public:
  /// Writes the header (version 2 and `fst_type`) into `writer`; a write
  /// failure gives the Io error.
  [[nodiscard]] static FstResult<Builder> new_type(common::Write& writer, std::uint64_t fst_type);

  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  /// Adds one key with its value. Keys must be strictly increasing: a key equal
  /// to the previous one gives the duplicate-key error, a smaller one the
  /// out-of-order error, and in both cases nothing changes. A write failure
  /// gives the Io error.
  [[nodiscard]] FstResult<void> insert(std::span<const std::uint8_t> key, Output value);
  [[nodiscard]] FstResult<void> insert(std::string_view key, Output value) {
    return insert(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()), value);
  }

  /// `insert` for each (key, value) pair in order, stopping at the first error.
  template <class Range>
  [[nodiscard]] FstResult<void> extend_iter(const Range& pairs) {
    for (const auto& [key, value] : pairs) {
      if (auto r = insert(key, value); !r) return r;
    }
    return {};
  }

  /// Writes the remaining nodes and the footer (key count, root address),
  /// flushes the writer and returns the transducer's length in bytes.
  [[nodiscard]] FstResult<std::uint64_t> finish() &&;

  /// The bytes written so far, header included.
  [[nodiscard]] std::uint64_t bytes_written() const;
  /// The number of distinct keys inserted.
  [[nodiscard]] std::uint64_t len() const;

 private:
  struct Impl;
  explicit Builder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

/// A builder used as an ordered map: FST type 0, as for every transducer of the engine.
[[nodiscard]] FstResult<Builder> make_map_builder(common::Write& writer);

}  // namespace sarvik::fst
