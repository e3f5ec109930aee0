#pragma once
// `Dictionary`: an opened table, and `Streamer`: its keys of a key range in
// order, with values and ordinals.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "sarvik/common/file_handle.hpp"
#include "sarvik/common/file_slice.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/sstable/sstable_index.hpp"
#include "sarvik/sstable/value.hpp"

namespace sarvik::sstable {

/// What opening a table gives, whatever its value kind.
class DictionaryBase {
 public:
  /// Reads the footer and the index. A slice shorter than the footer, an
  /// index offset past the footer, an index region too short for its FST
  /// length, or an index that does not load is invalid data "SSTable
  /// corruption"; a version other than 2 or 3 is kind other, "Unsuported
  /// sstable version, expected one of [2, 3], found {version}".
  [[nodiscard]] static common::IoResult<DictionaryBase> open_base(const common::FileSlice& slice);

  /// The number of keys the footer gives.
  [[nodiscard]] std::uint64_t num_terms() const { return num_terms_; }
  [[nodiscard]] const SSTableIndex& sstable_index() const { return *index_; }
  /// The data region: the blocks and the end marker.
  [[nodiscard]] const common::FileSlice& sstable_slice() const { return data_; }

  /// The bytes of the blocks a key range can touch (lower included, upper
  /// excluded, none = open) and the ordinal of the first key they hold.
  /// Block addresses outside the data region are "SSTable corruption"; read
  /// errors of the slice are returned unchanged.
  [[nodiscard]] common::IoResult<std::pair<common::OwnedBytes, std::uint64_t>> blocks_for_key_range(
      std::optional<common::ByteSpan> lower, std::optional<common::ByteSpan> upper) const;

 protected:
  DictionaryBase(common::FileSlice data, std::shared_ptr<const SSTableIndex> index, std::uint64_t num_terms)
      : data_(std::move(data)), index_(std::move(index)), num_terms_(num_terms) {}

 private:
  common::FileSlice data_;
  std::shared_ptr<const SSTableIndex> index_;
  std::uint64_t num_terms_ = 0;
};

template <class S>
class Streamer;
template <class S>
class StreamerBuilder;
template <class S>
class DeltaReader;

/// A read-only table of kind `S`. Copies are cheap and share the index; any
/// number of threads may read one at once.
template <class S>
class Dictionary : public DictionaryBase {
 public:
  /// Opens a whole table (see `DictionaryBase::open_base`).
  [[nodiscard]] static common::IoResult<Dictionary> open(const common::FileSlice& slice) {
    auto base = open_base(slice);
    if (!base) return std::unexpected(base.error());
    return Dictionary(std::move(*base));
  }
  /// Opens a table held in memory.
  [[nodiscard]] static common::IoResult<Dictionary> from_bytes(common::OwnedBytes bytes) {
    return open(common::FileSlice(std::move(bytes)));
  }

  /// A builder of a stream over every key.
  [[nodiscard]] StreamerBuilder<S> range() const { return StreamerBuilder<S>(*this); }

 private:
  explicit Dictionary(DictionaryBase base) : DictionaryBase(std::move(base)) {}
};

/// Bounds of a stream: a lower key included, an upper key excluded.
template <class S>
class StreamerBuilder {
 public:
  explicit StreamerBuilder(Dictionary<S> dictionary) : dictionary_(std::move(dictionary)) {}

  /// Keys >= `key` (replaces an earlier lower bound).
  StreamerBuilder& ge(common::ByteSpan key) {
    lower_.emplace(key.begin(), key.end());
    return *this;
  }
  /// Keys < `key` (replaces an earlier upper bound).
  StreamerBuilder& lt(common::ByteSpan key) {
    upper_.emplace(key.begin(), key.end());
    return *this;
  }
  StreamerBuilder& ge(std::string_view key) { return ge(as_bytes(key)); }
  StreamerBuilder& lt(std::string_view key) { return lt(as_bytes(key)); }

  /// Reads the blocks the range touches; the stream starts before its first
  /// key. Errors are those of `blocks_for_key_range`.
  [[nodiscard]] common::IoResult<Streamer<S>> into_stream() const;

 private:
  static common::ByteSpan as_bytes(std::string_view s) {
    return common::ByteSpan(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }
  static std::optional<common::ByteSpan> bound(const std::optional<std::vector<std::uint8_t>>& key) {
    if (!key) return std::nullopt;
    return common::ByteSpan(*key);
  }

  Dictionary<S> dictionary_;
  std::optional<std::vector<std::uint8_t>> lower_;
  std::optional<std::vector<std::uint8_t>> upper_;
};

/// The keys of a range in increasing order with their values and their
/// ordinals among all keys of the table. A block that cannot be decoded ends
/// the stream; `error` then tells why.
template <class S>
class Streamer {
 public:
  using Value = typename S::Value;

  ~Streamer();
  Streamer(Streamer&&) noexcept;
  Streamer& operator=(Streamer&&) noexcept;

  /// Moves to the next key of the range; false when the range is exhausted
  /// (or a block could not be decoded).
  [[nodiscard]] bool advance();

  [[nodiscard]] common::ByteSpan key() const { return common::ByteSpan(key_); }
  [[nodiscard]] const Value& value() const;
  /// The current key's ordinal among all keys of the table.
  [[nodiscard]] std::uint64_t term_ord() const { return term_ord_.value_or(0); }
  /// Why the stream ended early, none when it ran to its end.
  [[nodiscard]] const std::optional<common::IoError>& error() const { return error_; }

 private:
  friend class StreamerBuilder<S>;
  Streamer(common::OwnedBytes blocks, std::uint64_t first_ordinal, std::optional<std::vector<std::uint8_t>> lower,
           std::optional<std::vector<std::uint8_t>> upper);

  std::unique_ptr<DeltaReader<S>> delta_reader_;
  std::vector<std::uint8_t> key_;
  std::optional<std::uint64_t> term_ord_;
  std::optional<std::vector<std::uint8_t>> lower_;
  std::optional<std::vector<std::uint8_t>> upper_;
  std::optional<common::IoError> error_;
};

extern template class StreamerBuilder<VoidSSTable>;
extern template class StreamerBuilder<RangeSSTable>;
extern template class Streamer<VoidSSTable>;
extern template class Streamer<RangeSSTable>;

}  // namespace sarvik::sstable
