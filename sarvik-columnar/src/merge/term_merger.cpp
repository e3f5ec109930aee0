/*
 * Merges the term dictionaries of one bytes or string column. ColumnTermMerger walks all inputs'
 * dictionary streams in key order through a min-heap and groups the inputs sharing the smallest
 * key; merge_bytes_or_str_column writes each kept key once into a new sstable while
 * TermOrdinalMapping records, per input, the merged ordinal of each old ordinal. Keys that no
 * surviving row uses are dropped. The inputs' ordinals are then read through RemappedOrdinals and
 * written under the merged index, followed by the index and dictionary lengths.
 */
#include "term_merger.hpp"

#include <algorithm>
#include <cstring>

#include "merged_values.hpp"
#include "sarvik/columnar/column_values/u64_codec.hpp"
#include "sarvik/common/counting_writer.hpp"
#include "sarvik/sstable/writer.hpp"

namespace sarvik::columnar::merge {

namespace {

// Byte-wise order with a prefix first, e.g. "ab" before "abc"; memcmp is skipped when either key
// is empty.
int compare_keys(common::ByteSpan a, common::ByteSpan b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (n > 0) {
    if (const int c = std::memcmp(a.data(), b.data(), n); c != 0) return c;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Heap order: the smallest key first, then the smallest input.
bool heap_after(const ColumnTermMerger::Item& a, const ColumnTermMerger::Item& b) {
  const int c = compare_keys(a.streamer.key(), b.streamer.key());
  if (c != 0) return c > 0;
  return a.segment_ordinal > b.segment_ordinal;
}

common::IoError corrupt() { return common::IoError::invalid_data(kCorruptColumnMessage); }

// An input's term ordinals shown through its mapping to merged ordinals.
class RemappedOrdinals final : public ColumnValuesDefaults<RemappedOrdinals, std::uint64_t> {
 public:
  // The maximum is taken once over the whole mapping, including entries of dropped terms (0).
  RemappedOrdinals(SharedColumnValues<std::uint64_t> ordinals, std::span<const std::uint64_t> mapping)
      : ordinals_(std::move(ordinals)), mapping_(mapping) {
    for (const std::uint64_t v : mapping_) max_ = std::max(max_, v);
  }
  // The old ordinal indexes the mapping; check_column bounded ordinals by num_terms and
  // is_complete made the mapping that long.
  [[nodiscard]] std::uint64_t get_val(RowId row) const override { return mapping_[ordinals_->get_val(row)]; }
  [[nodiscard]] std::uint64_t min_value() const override { return 0; }
  [[nodiscard]] std::uint64_t max_value() const override { return max_; }
  [[nodiscard]] RowId num_vals() const override { return ordinals_->num_vals(); }

 private:
  SharedColumnValues<std::uint64_t> ordinals_;
  std::span<const std::uint64_t> mapping_;
  std::uint64_t max_ = 0;
};

common::IoResult<void> write_u32(common::Write& out, std::uint64_t v) {
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return out.write_all(b);
}

}  // namespace

// Entries may be overwritten but only grow by appending at `from == size`, so each input's
// ordinals must arrive in order without gaps; with 3 terms, 0, 1, 2 succeed but 2 first fails, as
// does any `from` of 3 or more.
bool TermOrdinalMapping::register_from_to(std::size_t segment, std::uint64_t from, std::uint64_t to) {
  if (segment >= per_segment_.size()) return false;
  Segment& s = per_segment_[segment];
  if (from >= s.num_terms || from > s.mapping.size()) return false;
  if (from == s.mapping.size()) {
    s.mapping.push_back(to);
  } else {
    s.mapping[from] = to;
  }
  return true;
}

bool TermOrdinalMapping::is_complete() const {
  return std::ranges::all_of(per_segment_, [](const Segment& s) { return s.mapping.size() == s.num_terms; });
}

ColumnTermMerger::ColumnTermMerger(std::vector<Item> streamers) : current_(std::move(streamers)) {}

// `current_` starts as every streamer, so the first call moves each to its first key; later calls
// advance the previous key's group and push it back. A stream that stops with an error is dropped,
// keeping only the first error. Then the smallest key is popped together with every item holding
// an equal key; false once every stream is spent.
bool ColumnTermMerger::advance() {
  for (Item& item : current_) {
    if (item.streamer.advance()) {
      heap_.push_back(std::move(item));
      std::push_heap(heap_.begin(), heap_.end(), heap_after);
    } else if (item.streamer.error() && !error_) {
      error_ = item.streamer.error();
    }
  }
  current_.clear();
  if (heap_.empty()) return false;
  std::pop_heap(heap_.begin(), heap_.end(), heap_after);
  current_.push_back(std::move(heap_.back()));
  heap_.pop_back();
  while (!heap_.empty() && compare_keys(heap_.front().streamer.key(), current_.front().streamer.key()) == 0) {
    std::pop_heap(heap_.begin(), heap_.end(), heap_after);
    current_.push_back(std::move(heap_.back()));
    heap_.pop_back();
  }
  return true;
}

// The set of ordinals used by the alive rows below num_rows, over each such row's value range.
common::BitSet compute_term_bitset(const BytesColumn& column, const common::ReadOnlyBitSet& alive, RowId num_rows) {
  common::BitSet terms = common::BitSet::with_max_value(static_cast<std::uint32_t>(column.num_terms()));
  const ColumnValues<std::uint64_t>& ordinals = *column.ordinals.values;
  for (const std::uint32_t row : alive.iter()) {
    if (row >= num_rows) break;
    const RowRange values = column.ordinals.index.value_row_ids(row);
    for (RowId v = values.start; v < values.end; ++v) terms.insert(static_cast<std::uint32_t>(ordinals.get_val(v)));
  }
  return terms;
}

common::IoResult<void> merge_bytes_or_str_column(const MergedColumnIndex& index,
                                                 const std::vector<const BytesColumn*>& columns,
                                                 const MergeInputs& inputs, common::Write& output) {
  // An input without the column still gets a zero-term segment, so segment numbers match input
  // numbers and it is trivially complete.
  TermOrdinalMapping mapping;
  std::vector<ColumnTermMerger::Item> streamers;
  for (std::size_t s = 0; s < columns.size(); ++s) {
    if (columns[s] == nullptr) {
      mapping.add_segment(0);
      continue;
    }
    mapping.add_segment(columns[s]->num_terms());
    auto stream = columns[s]->dictionary->range().into_stream();
    if (!stream) return std::unexpected(stream.error());
    streamers.push_back({std::move(*stream), s});
  }

  // Which terms the surviving rows use; none (every term kept) for an input
  // whose rows all survive.
  std::vector<std::optional<common::BitSet>> present(columns.size());
  // Only shuffled orders have alive sets; a stacked merge keeps every term.
  if (inputs.shuffled()) {
    for (std::size_t s = 0; s < columns.size(); ++s) {
      const common::ReadOnlyBitSet* alive = inputs.alive_bitset(s);
      if (columns[s] != nullptr && alive != nullptr) {
        present[s] = compute_term_bitset(*columns[s], *alive, inputs.row_counts[s]);
      }
    }
  }
  // A key is kept if any input holding it has no alive set or uses it in a surviving row.
  const auto is_term_present = [&](const ColumnTermMerger& merger) {
    for (const ColumnTermMerger::Item& item : merger.current()) {
      const auto& set = present[item.segment_ordinal];
      if (!set || set->contains(static_cast<std::uint32_t>(item.streamer.term_ord()))) return true;
    }
    return false;
  };

  // Counts the bytes of the sstable so its length can close the column.
  common::CountingWriter<common::Write*> counted(&output);
  {
    ColumnTermMerger merger(std::move(streamers));
    sstable::Writer<sstable::VoidSSTable> writer(counted);
    std::vector<std::uint8_t> last_key;
    std::uint64_t next_ordinal = 0;
    while (merger.advance()) {
      if (!is_term_present(merger)) {
        // Left out: its entries stay 0 (no surviving row refers to it).
        for (const ColumnTermMerger::Item& item : merger.current()) {
          if (!mapping.register_from_to(item.segment_ordinal, item.streamer.term_ord(), 0)) {
            return std::unexpected(corrupt());
          }
        }
        continue;
      }
      const common::ByteSpan key = merger.key();
      // A dictionary whose keys do not increase would break the table's key order.
      if (next_ordinal > 0 && compare_keys(common::ByteSpan(last_key), key) >= 0) return std::unexpected(corrupt());
      last_key.assign(key.begin(), key.end());
      if (auto r = writer.insert(key, sstable::VoidValue{}); !r) return r;
      for (const ColumnTermMerger::Item& item : merger.current()) {
        if (!mapping.register_from_to(item.segment_ordinal, item.streamer.term_ord(), next_ordinal)) {
          return std::unexpected(corrupt());
        }
      }
      ++next_ordinal;
    }
    if (merger.error()) return std::unexpected(*merger.error());
    // A dictionary holding fewer terms than its footer counts leaves ordinals without a term.
    if (!mapping.is_complete()) return std::unexpected(corrupt());
    if (auto r = std::move(writer).finish(); !r) return r;
  }
  const std::uint64_t dictionary_len = counted.written_bytes();

  // Each input's ordinals are read through its mapping; inputs without the column stay null.
  std::vector<SharedColumnValues<std::uint64_t>> values(columns.size());
  for (std::size_t s = 0; s < columns.size(); ++s) {
    if (columns[s] != nullptr) {
      values[s] = std::make_shared<RemappedOrdinals>(columns[s]->ordinals.values, mapping.get_segment(s));
    }
  }
  // Layout after the dictionary: index, values, index length, dictionary length.
  auto index_len = serialize_column_index(index.serializable(), output);
  if (!index_len) return std::unexpected(index_len.error());
  if (auto r = serialize_u64_based_column_values(MergedColumnValues<std::uint64_t>(index.indexes(), values, inputs),
                                                 kColumnValuesCodecs, output);
      !r) {
    return r;
  }
  if (auto r = write_u32(output, *index_len); !r) return r;
  return write_u32(output, dictionary_len);
}

}  // namespace sarvik::columnar::merge
