/*
 * Merges several segments into one new segment. `open` checks the alive sets, skips segments whose
 * meta counts no documents, opens a reader for each other segment and, when the settings name a
 * sort field, reads each reader's sort column and orders the readers by their smallest value; it
 * rejects merges that would hold 2^31 documents or more. `write` then builds one doc id mapping,
 * either by concatenating the readers or, when their sort ranges overlap, by interleaving them
 * through a heap. It writes in a fixed order: fieldnorms, postings (which read back the fieldnorms
 * just written), stored documents and fast fields, and then closes the serializer. A stop flag is
 * polled between steps and every 1024 terms or documents, and `write` returns the merged document
 * count.
 */
#include "sarvik/indexer/index_merger.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvel/debug_quote.hpp"
#include "sarvik/core/log.hpp"
#include "sarvik/fastfield/fast_fields_merge.hpp"
#include "sarvik/fieldnorm/fieldnorm_code.hpp"
#include "sarvik/fieldnorm/fieldnorm_reader.hpp"
#include "sarvik/postings/inverted_index_reader.hpp"
#include "sarvik/postings/segment_postings.hpp"
#include "sarvik/postings/serializer.hpp"
#include "sarvik/store/store_reader.hpp"
#include "sarvik/store/store_writer.hpp"
#include "sarvik/termdict/term_merger.hpp"

namespace sarvik {

namespace {

// Log target under which every debug message and timing of the merge is emitted.
constexpr std::string_view kIndexMergerLog = "sarvik::indexer::merger";
/// A merged segment holds fewer documents than this (doc ids stay positive as i32).
constexpr std::uint64_t kMaxDocLimit = std::uint64_t{1} << 31;
/// Stores with fewer blocks than this are copied document by document.
constexpr std::size_t kMinStoreBlocksToStack = 6;
/// Checkpoints looked at when counting a store's blocks.
constexpr std::size_t kStoreBlocksLookedAt = 7;
/// Blocks cached per store when documents are copied in a shuffled order.
constexpr std::size_t kShuffledStoreCacheBlocks = 50;
/// Room of the reused positions buffer, in positions.
constexpr std::size_t kPositionsBufferCapacity = 1000;

void log_debug(std::string_view message) { log::emit(log::Level::Debug, kIndexMergerLog, message); }

// Writes "<name> took <elapsed>" at debug level when it ends.
class TimedSection {
 public:
  explicit TimedSection(std::string_view name) : name_(name), start_(std::chrono::steady_clock::now()) {}
  TimedSection(const TimedSection&) = delete;
  TimedSection& operator=(const TimedSection&) = delete;
  ~TimedSection() {
    // Skips the clock read and string building entirely when logging is off.
    if (!log::enabled()) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
    log_debug(std::string(name_) + " took " + std::to_string(elapsed.count()) + "µs");
  }

 private:
  // Only a view: the text given to the constructor must outlive the section; both uses here pass
  // string literals.
  std::string_view name_;
  std::chrono::steady_clock::time_point start_;
};

SarvikError io(common::IoError error) { return SarvikError::io_error(std::move(error)); }

// Turns absolute positions into deltas in a reused buffer.
class DeltaComputer {
 public:
  // Each output entry is the gap to the previous position, the first measured from 0: {3, 7, 12}
  // gives {3, 4, 5}. Positions are expected ascending. The returned span points into `buffer_`, so
  // it is valid only until the next call on the same computer.
  std::span<const std::uint32_t> compute_delta(std::span<const std::uint32_t> positions) {
    if (positions.size() > buffer_.size()) buffer_.resize(positions.size());
    std::uint32_t last = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      buffer_[i] = positions[i] - last;
      last = positions[i];
    }
    return {buffer_.data(), positions.size()};
  }

 private:
  // Starts with 512 entries, grows to the longest input seen and never shrinks, so one computer
  // serves every term of a field.
  std::vector<std::uint32_t> buffer_ = std::vector<std::uint32_t>(512, 0);
};

// How the merged order was made: readers concatenated (with or without
// deleted documents), or documents interleaved by the sort field.
enum class MappingKind { Stacked, StackedWithDeletes, Shuffled };

// The merged order: new doc d is `addresses[d]` (reader ordinal, old doc).
// The documents of one reader always come in ascending old order.
struct DocIdMapping {
  // New doc ids are the indexes of this vector, so its order is the merged segment's order.
  std::vector<DocAddress> addresses;
  // [reader][old doc] -> new doc, `kNoDoc` for deleted documents.
  std::vector<std::vector<DocId>> old_to_new;
  // Only `Stacked` lets the fast fields be merged stacked; `Shuffled` also makes postings be
  // buffered and sorted, and the store be copied document by document.
  MappingKind kind = MappingKind::Stacked;
};

// Marks deleted documents in `old_to_new`; no real new id can reach it because merges are capped
// below 2^31 documents.
constexpr DocId kNoDoc = std::numeric_limits<DocId>::max();

using SortFieldValues = IndexMerger::SortFieldValues;

// Blames the segment's `.fast` file, named after its segment id.
SarvikError column_corruption(const SegmentReader& reader, std::string comment) {
  return SarvikError::data_corruption(DataCorruption(
      std::filesystem::path(reader.segment_id().uuid_string() + ".fast"), std::move(comment)));
}

// The sort field accessor of `reader`: the field must exist (`FieldNotFound`)
// and be fast (the fast field readers' `InvalidArgument`), and the segment
// must hold its column (`SchemaError` "Fast field not available: ..."). Each
// document's value row is checked against the column's values, so a damaged
// column is `DataCorruption`, never a read outside it.
Result<SortFieldValues> get_sort_field_accessor(const Schema& schema, const SegmentReader& reader,
                                                const std::string& field_name) {
  // An unknown field fails here before any column is read.
  if (auto field = schema.get_field(field_name); !field) return std::unexpected(std::move(field.error()));
  auto column = reader.fast_fields().u64_lenient_for_type(std::nullopt, field_name);
  // The outer result carries a read failure; an empty inner value means the segment has no column
  // for the field.
  if (!column) return std::unexpected(std::move(column.error()));
  if (!*column) return std::unexpected(SarvikError::schema_error(FastFieldNotAvailableError{field_name}.to_string()));
  // Each document's first value, 0 for one without (the first-value view
  // with its default), read with every value row checked.
  const columnar::Column<std::uint64_t>& values = (*column)->first;
  // The heap merge later indexes `values` by any old doc id below max_doc, so a column of another
  // length is refused up front.
  if (values.num_docs() != reader.max_doc()) {
    return std::unexpected(column_corruption(reader, "column " + corvel::debug_quote(field_name) + " covers " +
                                                         std::to_string(values.num_docs()) + " of " +
                                                         std::to_string(reader.max_doc()) + " documents"));
  }
  SortFieldValues out;
  out.values.reserve(reader.max_doc());
  // Zero when the column has no value part, so any non-empty row range then counts as damage.
  const std::uint32_t num_values = values.values ? values.values->num_vals() : 0;
  for (DocId doc = 0; doc < reader.max_doc(); ++doc) {
    const columnar::RowRange rows = values.index.value_row_ids(doc);
    // An empty row range means the document has no value; it sorts as 0.
    if (rows.start >= rows.end) {
      out.values.push_back(0);
    } else if (rows.start < num_values) {
      out.values.push_back(values.values->get_val(rows.start));
    } else {
      return std::unexpected(column_corruption(reader, "column " + corvel::debug_quote(field_name) +
                                                           " names a value it does not hold"));
    }
  }
  // The column's extremes; documents without a value are not counted.
  if (num_values > 0) {
    out.min_value = values.values->min_value();
    out.max_value = values.values->max_value();
  }
  return out;
}

// Strict: equal values never come before each other, in either direction.
bool comes_before(std::uint64_t a, std::uint64_t b, Order order) { return order == Order::Asc ? a < b : a > b; }

}  // namespace

// One empty custom set per segment, so every reader uses the segment's own deletes.
Result<IndexMerger> IndexMerger::open(Schema schema, IndexSettings settings, std::vector<Segment> segments) {
  std::vector<std::optional<AliveBitSet>> no_custom_sets(segments.size());
  return open_with_custom_alive_set(std::move(schema), std::move(settings), std::move(segments),
                                    std::move(no_custom_sets));
}

Result<IndexMerger> IndexMerger::open_with_custom_alive_set(Schema schema, IndexSettings settings,
                                                            std::vector<Segment> segments,
                                                            std::vector<std::optional<AliveBitSet>> alive_sets) {
  // The sets are matched to segments by index, so their counts must agree.
  if (alive_sets.size() != segments.size()) {
    return std::unexpected(SarvikError::invalid_argument(
        "A merge of " + std::to_string(segments.size()) + " segments was given " +
        std::to_string(alive_sets.size()) + " alive sets"));
  }
  // Every set must fit its segment, also one of a segment skipped below.
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::optional<AliveBitSet>& custom = alive_sets[i];
    const SegmentMeta& meta = segments[i].meta();
    // A set must span exactly the segment's max_doc documents.
    if (custom && custom->bitset().max_value() != meta.max_doc()) {
      return std::unexpected(SarvikError::invalid_argument(
          "An alive set of " + std::to_string(custom->bitset().max_value()) + " documents was given for segment " +
          meta.id().uuid_string() + " of " + std::to_string(meta.max_doc()) + " documents"));
    }
  }
  std::vector<SegmentReader> readers;
  std::uint64_t max_doc = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& segment = segments[i];
    // Skipped on what its meta says, whatever the custom set holds.
    if (segment.meta().num_docs() == 0) continue;
    // Each custom set is moved out once, into the reader of its own segment.
    auto reader = SegmentReader::open_with_custom_alive_set(segment, std::move(alive_sets[i]));
    if (!reader) return std::unexpected(std::move(reader.error()));
    // Sums alive documents, not max_doc, so the cap applies to the merged document count.
    max_doc += reader->num_docs();
    readers.push_back(std::move(*reader));
  }
  std::vector<SortFieldValues> sort_values;
  if (const auto& sort_by = settings.sort_by_field) {
    // Readers and their sort values are paired so that sorting keeps them aligned by ordinal.
    std::vector<std::pair<SegmentReader, SortFieldValues>> keyed;
    for (SegmentReader& reader : readers) {
      auto values = get_sort_field_accessor(schema, reader, sort_by->field);
      if (!values) return std::unexpected(std::move(values.error()));
      keyed.emplace_back(std::move(reader), std::move(*values));
    }
    // Readers in order of their smallest sort value.
    std::ranges::stable_sort(keyed, [&](const auto& a, const auto& b) {
      return comes_before(a.second.min_value, b.second.min_value, sort_by->order);
    });
    readers.clear();
    for (auto& [reader, values] : keyed) {
      readers.push_back(std::move(reader));
      sort_values.push_back(std::move(values));
    }
  }
  // Checked after the sort columns are read, so a missing sort field is reported before an
  // oversized merge.
  if (max_doc >= kMaxDocLimit) {
    return std::unexpected(SarvikError::invalid_argument(
        "The segment resulting from this merge would have " + std::to_string(max_doc) +
        " docs,which exceeds the limit " + std::to_string(kMaxDocLimit) + "."));
  }
  return IndexMerger(std::move(schema), std::move(settings), std::move(readers), std::move(sort_values));
}

namespace {

// The new id is the count of addresses added so far, so the order of calls fixes the merged order.
void add_to_mapping(DocIdMapping& mapping, DocAddress address) {
  mapping.old_to_new[address.segment_ord][address.doc_id] = static_cast<DocId>(mapping.addresses.size());
  mapping.addresses.push_back(address);
}

// Every old doc starts as `kNoDoc`; only documents passed to `add_to_mapping` get a new id.
DocIdMapping empty_mapping(const std::vector<SegmentReader>& readers, MappingKind kind) {
  DocIdMapping mapping;
  mapping.kind = kind;
  mapping.old_to_new.resize(readers.size());
  std::size_t total = 0;
  for (std::size_t ord = 0; ord < readers.size(); ++ord) {
    mapping.old_to_new[ord].assign(readers[ord].max_doc(), kNoDoc);
    total += readers[ord].num_docs();
  }
  mapping.addresses.reserve(total);
  return mapping;
}

// The readers one after the other, each reader's alive documents ascending.
DocIdMapping get_doc_id_from_concatenated_data(const std::vector<SegmentReader>& readers) {
  // One reader with deletes is enough to make the fast fields take the shuffled row order.
  const bool any_deletes = std::ranges::any_of(readers, [](const SegmentReader& r) { return r.has_deletes(); });
  DocIdMapping mapping = empty_mapping(readers, any_deletes ? MappingKind::StackedWithDeletes : MappingKind::Stacked);
  for (std::size_t ord = 0; ord < readers.size(); ++ord) {
    DocIdsAlive alive = readers[ord].doc_ids_alive();
    for (auto doc = alive.next(); doc; doc = alive.next()) {
      // Guards the `old_to_new` index against ids at or past max_doc.
      if (*doc >= readers[ord].max_doc()) break;
      add_to_mapping(mapping, DocAddress{static_cast<std::uint32_t>(ord), *doc});
    }
  }
  return mapping;
}

// Whether every reader's sort values lie beyond its predecessor's (in the
// sort direction), so that concatenating them keeps the index sorted.
bool is_disjunct_and_sorted_on_sort_property(const std::vector<SortFieldValues>& sort_values, Order order) {
  // Only neighbouring readers are compared, which relies on `open` having ordered them by smallest
  // value. Ascending ranges [1, 5] then [5, 9] pass, since a shared end value keeps the order; [1,
  // 6] then [5, 9] fail.
  for (std::size_t i = 1; i < sort_values.size(); ++i) {
    const SortFieldValues& a = sort_values[i - 1];
    const SortFieldValues& b = sort_values[i];
    if (order == Order::Asc ? b.min_value < a.max_value : a.min_value < b.max_value) return false;
  }
  return true;
}

// The alive documents of every reader interleaved by their sort values: a
// k-way merge over one cursor per reader through a binary heap, built
// bottom-up, whose root is replaced by the last entry when its cursor ends.
// A child moves up, and the right child is preferred to the left, only when
// its value comes strictly first: this fixes the order of equal values.
DocIdMapping generate_doc_id_mapping_with_sort_by_field(const std::vector<SegmentReader>& readers,
                                                        const std::vector<SortFieldValues>& sort_values,
                                                        Order order) {
  // One per reader with alive documents left: its next alive document and that document's sort
  // value.
  struct Cursor {
    std::uint32_t ord;
    DocId doc;
    std::uint64_t value;
  };
  // The next alive document of reader `ord` at or after `doc`; max_doc when none.
  const auto next_alive = [&](std::uint32_t ord, DocId doc) {
    const SegmentReader& reader = readers[ord];
    const auto& alive = reader.alive_bitset();
    while (doc < reader.max_doc() && alive && !alive->is_alive(doc)) ++doc;
    return doc;
  };
  std::vector<Cursor> heap;
  for (std::uint32_t ord = 0; ord < readers.size(); ++ord) {
    const DocId doc = next_alive(ord, 0);
    // A reader with no alive document gets no cursor at all.
    if (doc < readers[ord].max_doc()) heap.push_back(Cursor{ord, doc, sort_values[ord].values[doc]});
  }
  const auto before = [&](const Cursor& a, const Cursor& b) { return comes_before(a.value, b.value, order); };
  const auto sift_down = [&](std::size_t i) {
    for (;;) {
      const std::size_t left = 2 * i + 1;
      if (left >= heap.size()) return;
      std::size_t child = left;
      // The right child is taken only when it comes strictly first; on a tie the left one is
      // compared.
      if (left + 1 < heap.size() && before(heap[left + 1], heap[left])) child = left + 1;
      // Stops as soon as the child does not come strictly before the parent, so equal values stay
      // where they are.
      if (!before(heap[child], heap[i])) return;
      std::swap(heap[child], heap[i]);
      i = child;
    }
  };
  // Builds the heap bottom-up from the last parent down to the root: with 5 cursors, i runs 1 then
  // 0.
  for (std::size_t i = heap.size() / 2; i-- > 0;) sift_down(i);

  DocIdMapping mapping = empty_mapping(readers, MappingKind::Shuffled);
  while (!heap.empty()) {
    // A reference into the heap, so advancing it updates the root in place.
    Cursor& top = heap.front();
    add_to_mapping(mapping, DocAddress{top.ord, top.doc});
    // Each reader's documents are taken ascending, which keeps the DocIdMapping invariant that the
    // store copy relies on.
    top.doc = next_alive(top.ord, top.doc + 1);
    if (top.doc < readers[top.ord].max_doc()) {
      top.value = sort_values[top.ord].values[top.doc];
    } else {
      // The ended cursor is overwritten by the last one; with a single cursor left this copies it
      // onto itself and the pop empties the heap.
      top = heap.back();
      heap.pop_back();
    }
    // Restores heap order after the root changed value or was replaced.
    if (!heap.empty()) sift_down(0);
  }
  return mapping;
}

// Writes one norm byte per merged document, in merged order, for each indexed field with
// fieldnorms. Without a fieldnorms serializer it succeeds having written nothing.
Result<void> write_fieldnorms(const Schema& schema, const std::vector<SegmentReader>& readers,
                              const DocIdMapping& mapping, SegmentSerializer& serializer) {
  log_debug("write-fieldnorms");
  std::optional<FieldNormsSerializer> fieldnorms = serializer.extract_fieldnorms_serializer();
  if (!fieldnorms) return {};
  std::vector<std::uint8_t> buffer;
  for (std::size_t field_id = 0; field_id < schema.num_fields(); ++field_id) {
    const Field field = Field::from_field_id(static_cast<std::uint32_t>(field_id));
    const FieldEntry& entry = schema.get_field_entry(field);
    // Fields that are not indexed, or indexed without fieldnorms, get no norms.
    if (!(entry.is_indexed() && entry.has_fieldnorms())) continue;
    std::vector<FieldNormReader> field_readers;
    for (const SegmentReader& reader : readers) {
      auto norms = reader.get_fieldnorms_reader(field);
      if (!norms) return std::unexpected(std::move(norms.error()));
      field_readers.push_back(std::move(*norms));
    }
    buffer.clear();
    // The buffer is reused across fields and filled to exactly one byte per merged document.
    buffer.reserve(mapping.addresses.size());
    for (const DocAddress& address : mapping.addresses) {
      buffer.push_back(field_readers[address.segment_ord].norm_id(address.doc_id));
    }
    if (auto done = fieldnorms->serialize_field(field, common::ByteSpan(buffer)); !done) {
      return std::unexpected(io(std::move(done.error())));
    }
  }
  // Closing consumes the serializer; the postings step then reads the resulting file.
  if (auto done = std::move(*fieldnorms).close(); !done) return std::unexpected(io(std::move(done.error())));
  return {};
}

// The field's token count in the merged segment, estimated for readers with deletes.
Result<std::uint64_t> estimate_total_num_tokens(Field field, const std::vector<SegmentReader>& readers,
                                                const std::vector<std::shared_ptr<const InvertedIndexReader>>& indexes) {
  // A reader without deletes adds its exact token count. A reader with deletes adds the lengths
  // its norm ids stand for, over alive documents only. Without norms for the field, it adds its
  // count scaled by the alive share: 1000 tokens with 80 of 100 documents alive add 800.
  std::uint64_t total = 0;
  for (std::size_t ord = 0; ord < readers.size(); ++ord) {
    const SegmentReader& reader = readers[ord];
    if (!reader.has_deletes()) {
      total += indexes[ord]->total_num_tokens();
      continue;
    }
    auto norms = reader.fieldnorms_readers().field_reader(field);
    if (!norms) return std::unexpected(std::move(norms.error()));
    if (*norms) {
      // One bucket per possible norm byte; each document counts once in its own bucket.
      std::array<std::uint64_t, 256> histogram{};
      DocIdsAlive alive = reader.doc_ids_alive();
      for (auto doc = alive.next(); doc; doc = alive.next()) ++histogram[(*norms)->norm_id(*doc)];
      for (std::size_t id = 0; id < histogram.size(); ++id) {
        total += histogram[id] * fieldnorm_id_to_length(static_cast<std::uint8_t>(id));
      }
    } else if (reader.max_doc() > 0) {
      total += static_cast<std::uint64_t>(static_cast<double>(indexes[ord]->total_num_tokens()) *
                                          (static_cast<double>(reader.num_docs()) / reader.max_doc()));
    }
  }
  return total;
}

// The kill switch of a merge: checked between steps and every
// kStopCheckInterval terms or documents.
class StopCheck {
 public:
  explicit StopCheck(const std::atomic<bool>* stop) : stop_(stop) {}

  /// True when the merge must give up now.
  [[nodiscard]] bool stopped() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

  /// Counts one unit of work; true when a check is due and the merge must give up.
  [[nodiscard]] bool tick() {
    // Reads the flag only on every 1024th tick: ticks 1 to 1023 return false at once and tick 1024
    // loads it.
    if (++count_ % kStopCheckInterval != 0) return false;
    return stopped();
  }

  // One shared error for every stop, whether a step boundary or a tick found the flag set.
  [[nodiscard]] static SarvikError error() { return SarvikError::system_error(std::string(kStoppedText)); }

 private:
  static constexpr std::uint32_t kStopCheckInterval = 1024;
  static constexpr std::string_view kStoppedText = "Segment updater killed";
  const std::atomic<bool>* stop_;
  std::uint32_t count_ = 0;
};

// Copies one field's postings into the merged segment, term by term in the merged term order,
// renumbering documents through `mapping` and dropping deleted ones.
Result<void> write_postings_for_field(Field field, IndexRecordOption record_option,
                                      const std::vector<SegmentReader>& readers, const DocIdMapping& mapping,
                                      std::optional<FieldNormReader> fieldnorm_reader,
                                      InvertedIndexSerializer& postings_serializer, StopCheck& stop) {
  TimedSection timed("write-postings-for-field");
  std::vector<std::uint32_t> positions;
  positions.reserve(kPositionsBufferCapacity);
  DeltaComputer delta_computer;

  // Both vectors are filled in reader order, so a reader ordinal indexes its stream and its
  // inverted index alike.
  std::vector<std::shared_ptr<const InvertedIndexReader>> indexes;
  std::vector<TermStreamer<>> streams;
  for (const SegmentReader& reader : readers) {
    auto inverted = reader.inverted_index(field);
    if (!inverted) return std::unexpected(std::move(inverted.error()));
    auto stream = (*inverted)->terms().range().into_stream();
    if (!stream) return std::unexpected(io(std::move(stream.error())));
    streams.push_back(std::move(*stream));
    indexes.push_back(std::move(*inverted));
  }
  TermMerger merger(std::move(streams));

  // Computed before the field is opened, because the field serializer takes the token count up
  // front.
  auto total_num_tokens = estimate_total_num_tokens(field, readers, indexes);
  if (!total_num_tokens) return std::unexpected(std::move(total_num_tokens.error()));
  auto field_serializer = postings_serializer.new_field(field, *total_num_tokens, std::move(fieldnorm_reader));
  if (!field_serializer) return std::unexpected(io(std::move(field_serializer.error())));

  std::vector<std::pair<std::size_t, SegmentPostings>> kept;
  // A shuffled order collects one term's documents and writes them sorted.
  struct Buffered {
    DocId doc;
    std::uint32_t term_freq;
    std::vector<std::uint32_t> positions;
  };
  std::vector<Buffered> buffered;
  while (merger.advance()) {
    if (stop.tick()) return std::unexpected(StopCheck::error());
    kept.clear();
    std::uint32_t total_doc_freq = 0;
    // Each pair names a reader holding the current term and the term's ordinal in that reader's
    // dictionary.
    for (const auto& [ord, term_ord] : merger.current_term_ordinals()) {
      auto term_info = indexes[ord]->terms().term_info_from_ord(term_ord);
      if (!term_info) return std::unexpected(io(std::move(term_info.error())));
      auto postings = indexes[ord]->read_postings_from_terminfo(*term_info, record_option);
      if (!postings) return std::unexpected(io(std::move(postings.error())));
      const auto& alive = readers[ord].alive_bitset();
      // With deletes the frequency is recounted over alive documents; otherwise the dictionary's
      // stored count is used.
      const std::uint32_t doc_freq = alive ? postings->doc_freq_given_deletes(*alive) : term_info->doc_freq;
      // A reader whose documents with this term are all deleted adds nothing to the term.
      if (doc_freq == 0) continue;
      total_doc_freq += doc_freq;
      kept.emplace_back(ord, std::move(*postings));
    }
    // A term with no alive document in any reader is left out of the merged dictionary entirely.
    if (total_doc_freq == 0) continue;
    // Whether frequencies are recorded is taken from the first reader; every other reader must
    // agree or the merge fails as corruption.
    const bool has_term_freq = !kept.front().second.block_cursor().block_freqs().empty();
    for (const auto& [ord, postings] : kept) {
      if (postings.block_cursor().block_freqs().empty() == has_term_freq) {
        return std::unexpected(SarvikError::data_corruption(
            DataCorruption::comment_only("Term freqs are inconsistent across segments")));
      }
    }
    // Opened with the alive document count summed over all readers.
    if (auto opened = field_serializer->new_term(merger.key(), total_doc_freq, has_term_freq); !opened) {
      return std::unexpected(io(std::move(opened.error())));
    }
    for (auto& [ord, postings] : kept) {
      const std::vector<DocId>& old_to_new = mapping.old_to_new[ord];
      for (DocId doc = postings.doc(); doc != DOC_ID_END; doc = postings.advance()) {
        // Skips deleted documents and any id past the reader's mapping.
        if (doc >= old_to_new.size() || old_to_new[doc] == kNoDoc) continue;
        std::uint32_t term_freq = 0;
        if (has_term_freq) {
          // Fills the reused `positions` vector; without term frequencies it is cleared so no
          // positions carry over.
          postings.positions(positions);
          term_freq = postings.term_frequency();
        } else {
          positions.clear();
        }
        if (mapping.kind == MappingKind::Shuffled) {
          // Copies the positions, since the vector is overwritten for the next document.
          buffered.push_back(Buffered{old_to_new[doc], term_freq, positions});
        } else {
          // In stacked order readers come in ordinal order and each reader's documents ascend, so
          // new ids arrive ascending and are written at once.
          field_serializer->write_doc(old_to_new[doc], term_freq, delta_computer.compute_delta(positions));
        }
      }
    }
    if (mapping.kind == MappingKind::Shuffled) {
      // Interleaved readers give new ids in no order, so one term's documents are sorted by new id
      // before writing; the ids are distinct since each comes from one old address.
      std::ranges::sort(buffered, {}, &Buffered::doc);
      for (const Buffered& entry : buffered) {
        field_serializer->write_doc(entry.doc, entry.term_freq, delta_computer.compute_delta(entry.positions));
      }
      buffered.clear();
    }
    if (auto closed = field_serializer->close_term(); !closed) return std::unexpected(io(std::move(closed.error())));
  }
  // The merger also stops on a damaged dictionary: that must fail the merge, not cut its terms short.
  if (const auto& damaged = merger.error()) return std::unexpected(io(common::IoError(*damaged)));
  // Closing consumes the field serializer; `write_postings` calls this once per field.
  if (auto closed = std::move(*field_serializer).close(); !closed) {
    return std::unexpected(io(std::move(closed.error())));
  }
  return {};
}

// Opens the fieldnorms file already written for the new segment, sized to the merged document
// count, so it must run after `write_fieldnorms`.
Result<void> write_postings(const Schema& schema, const std::vector<SegmentReader>& readers,
                            const DocIdMapping& mapping, SegmentSerializer& serializer, StopCheck& stop) {
  log_debug("write-postings");
  auto fieldnorms_file = serializer.segment().open_read(SegmentFileKind::FieldNormsFile);
  if (!fieldnorms_file) return std::unexpected(SarvikError::open_read_error(std::move(fieldnorms_file.error())));
  auto fieldnorm_readers =
      FieldNormReaders::open(*fieldnorms_file, static_cast<std::uint32_t>(mapping.addresses.size()));
  if (!fieldnorm_readers) return std::unexpected(std::move(fieldnorm_readers.error()));
  for (std::size_t field_id = 0; field_id < schema.num_fields(); ++field_id) {
    const Field field = Field::from_field_id(static_cast<std::uint32_t>(field_id));
    // Looked up for every field; a failed lookup fails the merge even for a field with no
    // postings.
    auto fieldnorm_reader = fieldnorm_readers->field_reader(field);
    if (!fieldnorm_reader) return std::unexpected(std::move(fieldnorm_reader.error()));
    const std::optional<IndexRecordOption> record_option =
        field_record_option_for_reading(schema.get_field_entry(field));
    // Fields with no record option for reading have no postings to merge.
    if (!record_option) continue;
    if (auto done = write_postings_for_field(field, *record_option, readers, mapping, std::move(*fieldnorm_reader),
                                             serializer.postings_serializer(), stop);
        !done) {
      return done;
    }
  }
  return {};
}

// Documents copied one by one in the merged order, each reader's in turn.
Result<void> write_shuffled_store(const std::vector<SegmentReader>& readers, const DocIdMapping& mapping,
                                  StoreWriter& store_writer, StopCheck& stop) {
  log_debug("non-trivial-doc-id-mapping");
  std::vector<RawDocIterator> documents;
  documents.reserve(readers.size());
  for (const SegmentReader& reader : readers) {
    // A 50-block cache per store softens the jumps between readers.
    auto store = reader.store_reader(kShuffledStoreCacheBlocks);
    if (!store) return std::unexpected(std::move(store.error()));
    documents.push_back(store->iter_raw(reader.alive_bitset() ? &reader.alive_bitset()->bitset() : nullptr));
  }
  for (const DocAddress& address : mapping.addresses) {
    if (stop.tick()) return std::unexpected(StopCheck::error());
    auto bytes = documents[address.segment_ord].next();
    // The iterator ran out before the mapping did, so the store holds fewer alive documents than
    // the mapping.
    if (!bytes) {
      return std::unexpected(SarvikError::data_corruption(DataCorruption::comment_only(
          "unexpected missing document in docstore on merge, doc address " + address.debug_string())));
    }
    // The document was found but could not be read.
    if (!*bytes) return std::unexpected(std::move(bytes->error()));
    if (auto done = store_writer.store_bytes((*bytes)->as_slice()); !done) {
      return std::unexpected(io(std::move(done.error())));
    }
  }
  return {};
}

Result<void> write_storable_fields(const std::vector<SegmentReader>& readers, const DocIdMapping& mapping,
                                   SegmentSerializer& serializer, Compressor compressor, StopCheck& stop) {
  TimedSection timed("write-storable-fields");
  log_debug("write-storable-field");
  // Interleaved readers cannot be appended store by store.
  if (mapping.kind == MappingKind::Shuffled) return write_shuffled_store(readers, mapping, serializer.store_writer(), stop);
  log_debug("trivial-doc-id-mapping");
  StoreWriter& store_writer = serializer.store_writer();
  for (const SegmentReader& reader : readers) {
    // A one-block cache is enough, since documents are read front to back.
    auto store = reader.store_reader(1);
    if (!store) return std::unexpected(std::move(store.error()));
    std::size_t blocks = 0;
    // Counts at most 7 checkpoints, enough to decide the threshold without walking a large store.
    for (auto it = store->checkpoints().begin(); it != std::default_sentinel && blocks < kStoreBlocksLookedAt; ++it) {
      ++blocks;
    }
    // A whole store is appended as is only without deletes, with at least 6 blocks and with the
    // target compressor; a 3-block store is copied document by document.
    if (!reader.has_deletes() && blocks >= kMinStoreBlocksToStack && store->decompressor().compressor() == compressor) {
      if (auto done = store_writer.stack(*store); !done) return std::unexpected(io(std::move(done.error())));
      continue;
    }
    // With deletes the iterator yields only alive documents, which keeps the stacked order of the
    // mapping.
    const common::ReadOnlyBitSet* alive = reader.alive_bitset() ? &reader.alive_bitset()->bitset() : nullptr;
    RawDocIterator docs = store->iter_raw(alive);
    for (auto bytes = docs.next(); bytes; bytes = docs.next()) {
      if (stop.tick()) return std::unexpected(StopCheck::error());
      if (!*bytes) return std::unexpected(std::move(bytes->error()));
      if (auto done = store_writer.store_bytes((*bytes)->as_slice()); !done) {
        return std::unexpected(io(std::move(done.error())));
      }
    }
  }
  return {};
}

// Writes the merged segment's fast fields: the segments' columnar files
// merged stacked when every document is kept in segment order, else in the
// merged order with each segment's alive documents.
Result<void> write_fast_fields(const Schema& schema, const std::vector<SegmentReader>& readers,
                               const DocIdMapping& mapping, common::Write& output) {
  TimedSection timed("write-fast-fields");
  std::vector<common::FileSlice> fast_files;
  fast_files.reserve(readers.size());
  for (const SegmentReader& reader : readers) fast_files.push_back(reader.fast_fields_file());
  columnar::MergeRowOrder row_order;
  // `StackedWithDeletes` also takes the shuffled path, since rows of deleted documents must be
  // dropped.
  if (mapping.kind == MappingKind::Stacked) {
    columnar::StackMergeOrder stack;
    std::uint32_t rows = 0;
    // Running totals of max_doc: readers of 3 and 5 documents give 3, 8.
    for (const SegmentReader& reader : readers) stack.cumulative_rows.push_back(rows += reader.max_doc());
    row_order = std::move(stack);
  } else {
    columnar::ShuffledRowOrder shuffled;
    shuffled.row_sources.reserve(mapping.addresses.size());
    for (const DocAddress& address : mapping.addresses) {
      shuffled.row_sources.push_back(columnar::RowSource{address.segment_ord, address.doc_id});
    }
    for (const SegmentReader& reader : readers) {
      // One entry per reader, empty when the reader has no deletes.
      shuffled.alive_bitsets.push_back(reader.alive_bitset() ? std::optional(reader.alive_bitset()->bitset())
                                                              : std::nullopt);
    }
    row_order = std::move(shuffled);
  }
  return merge_fast_fields(schema, fast_files, std::move(row_order), output);
}

}  // namespace

// Consumes the merger. Sorted readers are interleaved only when their ranges overlap; otherwise,
// or without a sort field, they are concatenated. Returns the merged document count.
Result<std::uint32_t> IndexMerger::write(SegmentSerializer serializer, const std::atomic<bool>* stop_flag) && {
  StopCheck stop(stop_flag);
  const auto& sort_by = settings_.sort_by_field;
  const DocIdMapping mapping =
      sort_by && !is_disjunct_and_sorted_on_sort_property(sort_values_, sort_by->order)
          ? generate_doc_id_mapping_with_sort_by_field(readers_, sort_values_, sort_by->order)
          : get_doc_id_from_concatenated_data(readers_);
  // Checked once the mapping exists, before anything is written.
  if (stop.stopped()) return std::unexpected(StopCheck::error());
  // Fieldnorms come first because `write_postings` reads them back.
  if (auto done = write_fieldnorms(schema_, readers_, mapping, serializer); !done) {
    return std::unexpected(std::move(done.error()));
  }
  if (auto done = write_postings(schema_, readers_, mapping, serializer, stop); !done) {
    return std::unexpected(std::move(done.error()));
  }
  log_debug("write-storagefields");
  if (auto done = write_storable_fields(readers_, mapping, serializer, settings_.docstore_compression, stop); !done) {
    return std::unexpected(std::move(done.error()));
  }
  // Postings and the store poll the flag themselves; this catches a stop before the fast fields.
  if (stop.stopped()) return std::unexpected(StopCheck::error());
  log_debug("write-fastfields");
  if (auto done = write_fast_fields(schema_, readers_, mapping, serializer.fast_field_write()); !done) {
    return std::unexpected(std::move(done.error()));
  }
  log_debug("close-serializer");
  if (auto done = std::move(serializer).close(); !done) return std::unexpected(std::move(done.error()));
  // Fits in 32 bits because `open` kept the total below 2^31.
  return static_cast<std::uint32_t>(mapping.addresses.size());
}

}  // namespace sarvik
