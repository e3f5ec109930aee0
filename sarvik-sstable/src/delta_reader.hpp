#pragma once
// `DeltaReader` and `Reader`: read the keys and values of a data region in order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sarvik/common/io_error.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "block.hpp"
#include "sarvik/sstable/dictionary.hpp"
#include "sarvik/sstable/error.hpp"
#include "vint.hpp"

namespace sarvik::sstable {

/// Walks the key entries of consecutive blocks, giving each key as (keep,
/// suffix) relative to the previous key and its value. Every entry is checked
/// before it is used: a keep longer than the previous key, a suffix running
/// past the block or a key without a value is invalid data.
template <class S>
class DeltaReader {
 public:
  using Value = typename S::Value;

  /// A reader that yields nothing.
  DeltaReader() = default;
  /// A reader over blocks starting at the front of `data`.
  explicit DeltaReader(common::OwnedBytes data) : block_reader_(std::move(data)) {}

  /// Moves to the next key: true when there is one, false at the end of the
  /// blocks. A damaged block is an error; the reader is then unusable.
  [[nodiscard]] common::IoResult<bool> advance() {
    if (block_reader_.at_end()) {
      auto loaded = block_reader_.read_block();
      if (!loaded) return std::unexpected(loaded.error());
      if (!*loaded) return false;
      auto consumed = value_reader_.load(block_reader_.buffer());
      if (!consumed) return std::unexpected(consumed.error());
      block_reader_.advance(*consumed);
      idx_ = 0;
      key_len_ = 0;
    } else {
      ++idx_;
    }
    if (block_reader_.at_end()) return false;  // a block without keys
    common::ByteSpan rest = block_reader_.remaining();
    const std::uint8_t header = rest[0];
    rest = rest.subspan(1);
    std::uint64_t keep;
    std::uint64_t add;
    if (header == kLongKeyEntry) {
      const auto k = vint::deserialize_read(rest);
      const auto a = k ? vint::deserialize_read(rest) : std::nullopt;
      if (!a) return std::unexpected(block_corruption("key entry header"));
      keep = *k;
      add = *a;
    } else {
      keep = header & 15;
      add = header >> 4;
    }
    if (keep > key_len_) return std::unexpected(block_corruption("keep longer than the previous key"));
    if (add > rest.size()) return std::unexpected(block_corruption("key suffix past the block"));
    if (idx_ >= value_reader_.num_values()) return std::unexpected(block_corruption("fewer values than keys"));
    keep_ = static_cast<std::size_t>(keep);
    suffix_start_ = block_reader_.buffer().size() - rest.size();
    suffix_end_ = suffix_start_ + static_cast<std::size_t>(add);
    block_reader_.advance(suffix_end_ - block_reader_.offset());
    key_len_ = keep_ + (suffix_end_ - suffix_start_);
    return true;
  }

  /// Bytes the current key shares with the previous one.
  [[nodiscard]] std::size_t common_prefix_len() const { return keep_; }
  /// The current key's bytes after the shared prefix.
  [[nodiscard]] common::ByteSpan suffix() const {
    return block_reader_.buffer().subspan(suffix_start_, suffix_end_ - suffix_start_);
  }
  /// The current key's value.
  [[nodiscard]] const Value& value() const { return value_reader_.value(idx_); }

 private:
  BlockReader block_reader_;
  typename S::ValueReader value_reader_;
  std::size_t idx_ = 0;
  std::size_t keep_ = 0;
  std::size_t suffix_start_ = 0;
  std::size_t suffix_end_ = 0;
  std::size_t key_len_ = 0;  // length of the current key, bounds the next keep
};

/// A `DeltaReader` that rebuilds whole keys.
template <class S>
class Reader {
 public:
  using Value = typename S::Value;

  Reader() = default;
  explicit Reader(common::OwnedBytes data) : delta_reader_(std::move(data)) {}

  /// Moves to the next key (see `DeltaReader::advance`).
  [[nodiscard]] common::IoResult<bool> advance() {
    auto more = delta_reader_.advance();
    if (!more || !*more) return more;
    key_.resize(delta_reader_.common_prefix_len());
    const common::ByteSpan suffix = delta_reader_.suffix();
    key_.insert(key_.end(), suffix.begin(), suffix.end());
    return true;
  }

  [[nodiscard]] common::ByteSpan key() const { return common::ByteSpan(key_); }
  [[nodiscard]] const Value& value() const { return delta_reader_.value(); }

 private:
  DeltaReader<S> delta_reader_;
  std::vector<std::uint8_t> key_;
};

/// A reader over the blocks of `dictionary` that the key range (lower key
/// included, upper key excluded, none = open) can touch.
template <class S>
[[nodiscard]] common::IoResult<DeltaReader<S>> sstable_delta_reader_for_key_range(
    const Dictionary<S>& dictionary, std::optional<common::ByteSpan> lower, std::optional<common::ByteSpan> upper) {
  auto blocks = dictionary.blocks_for_key_range(lower, upper);
  if (!blocks) return std::unexpected(blocks.error());
  return DeltaReader<S>(std::move(blocks->first));
}

}  // namespace sarvik::sstable
