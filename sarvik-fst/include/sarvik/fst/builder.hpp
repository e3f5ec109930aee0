#pragma once
// Builder: writes sorted keys with u64 values as a transducer, progressively,
// into any writer of the engine.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "sarvik/common/counting_writer.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/fst/error.hpp"
#include "sarvik/fst/format.hpp"

namespace sarvik::fst {

/// The writer-independent part of the builder: it turns inserts into node bytes,
/// which the caller takes out of `pending()` and writes. Addresses count from the
/// first header byte this core produced.
class BuilderCore {
 public:
  /// Produces the header (version 2, `fst_type`) into the pending bytes.
  explicit BuilderCore(std::uint64_t fst_type);
  ~BuilderCore();
  BuilderCore(BuilderCore&&) noexcept;
  BuilderCore& operator=(BuilderCore&&) noexcept;

  /// Adds one key. Keys must be strictly increasing: a key equal to the previous
  /// one gives the duplicate-key error, a smaller one the out-of-order error, and
  /// in both cases nothing changes. Nodes no later key can change become pending bytes.
  [[nodiscard]] FstResult<void> insert(std::span<const std::uint8_t> key, Output value);
  /// Produces the remaining nodes and the footer (key count, root address).
  void finish();

  /// Bytes produced and not yet taken by the caller.
  [[nodiscard]] std::vector<std::uint8_t>& pending();
  /// The number of distinct keys inserted.
  [[nodiscard]] std::uint64_t len() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Writes a transducer of sorted keys into the writer `W`: an engine `Write`
/// held by value, as a pointer or as a `std::unique_ptr` (as `CountingWriter`
/// takes it). Nodes are written as soon as no later key can change them, so the
/// writer receives the transducer progressively. After any error the builder
/// must be abandoned.
template <class W>
class Builder {
 public:
  /// Writes the header (version 2 and `fst_type`); a write failure gives the Io error.
  [[nodiscard]] static FstResult<Builder> new_type(W writer, std::uint64_t fst_type) {
    Builder b(std::move(writer), fst_type);
    if (auto r = b.drain(); !r) return std::unexpected(std::move(r.error()));
    return b;
  }

  /// Adds one key with its value (see `BuilderCore::insert`); a write failure gives the Io error.
  [[nodiscard]] FstResult<void> insert(std::span<const std::uint8_t> key, Output value) {
    if (auto r = core_.insert(key, value); !r) return r;
    return drain();
  }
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

  /// Writes the remaining nodes and the footer, flushes, and hands the writer back.
  [[nodiscard]] FstResult<W> into_inner() && {
    core_.finish();
    if (auto r = drain(); !r) return std::unexpected(std::move(r.error()));
    if (auto r = writer_.flush(); !r) return std::unexpected(FstError::io(std::move(r.error())));
    return std::move(writer_).finish();
  }

  /// The bytes written so far, header included.
  [[nodiscard]] std::uint64_t bytes_written() const { return writer_.written_bytes(); }
  /// The number of distinct keys inserted.
  [[nodiscard]] std::uint64_t len() const { return core_.len(); }

 private:
  Builder(W writer, std::uint64_t fst_type) : writer_(std::move(writer)), core_(fst_type) {}

  FstResult<void> drain() {
    std::vector<std::uint8_t>& bytes = core_.pending();
    if (bytes.empty()) return {};
    auto r = writer_.write_all(bytes);
    bytes.clear();
    if (!r) return std::unexpected(FstError::io(std::move(r.error())));
    return {};
  }

  common::CountingWriter<W> writer_;
  BuilderCore core_;
};

/// A builder used as an ordered map: FST type 0, as for every transducer of the engine.
template <class W>
[[nodiscard]] FstResult<Builder<W>> make_map_builder(W writer) {
  return Builder<W>::new_type(std::move(writer), 0);
}

}  // namespace sarvik::fst
