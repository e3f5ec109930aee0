#pragma once
// The dictionary merge of text and byte columns: `ColumnTermMerger`, a
// k-way merge of the inputs' dictionaries in byte order; `TermOrdinalMapping`
// from each input's term ordinals to the merged ones; and the writer of a
// merged dictionary column.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "column_index_merge.hpp"
#include "merge_inputs.hpp"
#include "sarvik/columnar/reader/column.hpp"
#include "sarvik/common/bitset.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/sstable/dictionary.hpp"

namespace sarvik::columnar::merge {

using DictionaryStreamer = sstable::Streamer<sstable::VoidSSTable>;

/// Per input, its term ordinal -> the merged term ordinal (0 for terms left
/// out). An input's array grows as its dictionary is streamed, so that its
/// size is that of the terms actually read, not of a count a damaged footer claims.
class TermOrdinalMapping {
 public:
  /// Adds an input whose dictionary holds `num_terms` terms.
  void add_segment(std::uint64_t num_terms) { per_segment_.push_back({{}, num_terms}); }
  /// Entry `from` of input `segment` := `to`. Ordinals come in ascending
  /// order without gaps; false for a gap or an ordinal past the input's terms.
  [[nodiscard]] bool register_from_to(std::size_t segment, std::uint64_t from, std::uint64_t to);
  /// Whether every input's array covers all of its terms.
  [[nodiscard]] bool is_complete() const;
  [[nodiscard]] std::span<const std::uint64_t> get_segment(std::size_t segment) const {
    return per_segment_[segment].mapping;
  }

 private:
  struct Segment {
    std::vector<std::uint64_t> mapping;
    std::uint64_t num_terms;
  };
  std::vector<Segment> per_segment_;
};

/// The union of several dictionaries' terms in byte order; each term once,
/// with the inputs that hold it.
class ColumnTermMerger {
 public:
  struct Item {
    DictionaryStreamer streamer;
    std::size_t segment_ordinal;
  };

  /// One streamer per input that has a dictionary, in input order.
  explicit ColumnTermMerger(std::vector<Item> streamers);

  /// Moves to the next term; false at the end (or when a dictionary could
  /// not be read: see `error`).
  [[nodiscard]] bool advance();
  /// The current term (after an `advance` that returned true).
  [[nodiscard]] common::ByteSpan key() const { return current_.front().streamer.key(); }
  /// The inputs holding the current term, ascending input order.
  [[nodiscard]] const std::vector<Item>& current() const { return current_; }
  /// The first read error of a dictionary, none when every one was read to its end.
  [[nodiscard]] const std::optional<common::IoError>& error() const { return error_; }

 private:
  std::vector<Item> heap_;
  std::vector<Item> current_;
  std::optional<common::IoError> error_;
};

/// The term ordinals that surviving rows of `column` use (`alive` rows below `num_rows`).
[[nodiscard]] common::BitSet compute_term_bitset(const BytesColumn& column, const common::ReadOnlyBitSet& alive,
                                                 RowId num_rows);

/// Writes a merged dictionary column (dictionary layout of the columnar
/// file): `columns` holds one entry per input, null without the column.
[[nodiscard]] common::IoResult<void> merge_bytes_or_str_column(const MergedColumnIndex& index,
                                                               const std::vector<const BytesColumn*>& columns,
                                                               const MergeInputs& inputs, common::Write& output);

}  // namespace sarvik::columnar::merge
