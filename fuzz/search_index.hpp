#pragma once
// A small committed index held in memory, written by the engine's own
// writers: a field of every kind, several segments (one with deleted
// documents), "meta.json" and ".managed.json". The query search target
// searches it; the index files target damages one of its files.
//
// Everything is deterministic (fixed segment ids, documents drawn from a
// fixed sequence), so the seeds made from it stay the same from run to run.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "memory_directory.hpp"
#include "sarvik/common/bitset.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/index/index.hpp"
#include "sarvik/index/index_meta.hpp"
#include "sarvik/index/segment.hpp"
#include "sarvik/indexer/segment_writer.hpp"

namespace corvel::fuzz {

/// The fields of the search schema, by id.
namespace search_field {
inline constexpr std::uint32_t kTitle = 0;    // text with positions, stored
inline constexpr std::uint32_t kBody = 1;     // text with frequencies only, stored
inline constexpr std::uint32_t kTag = 2;      // whole-value text, fast, stored
inline constexpr std::uint32_t kCount = 3;    // u64, indexed, fast, stored, sometimes two values
inline constexpr std::uint32_t kDelta = 4;    // i64, indexed (not fast), stored
inline constexpr std::uint32_t kRatio = 5;    // f64, indexed, fast, stored
inline constexpr std::uint32_t kFlag = 6;     // bool, indexed, fast, stored
inline constexpr std::uint32_t kCreated = 7;  // date, indexed, fast, stored
inline constexpr std::uint32_t kAddr = 8;     // IP address, indexed, fast, stored
inline constexpr std::uint32_t kData = 9;     // bytes, indexed, fast, stored
inline constexpr std::uint32_t kCat = 10;     // facet, stored
inline constexpr std::uint32_t kAttrs = 11;   // JSON object, indexed with positions, fast, stored
inline constexpr std::uint32_t kNote = 12;    // text, stored only
}  // namespace search_field

inline sarvik::Schema search_schema() {
  using namespace sarvik;
  SchemaBuilder builder;
  builder.add_field(FieldEntry::new_text("title", FULL_TEXT | STORE_VALUE));
  TextOptions body;
  body.indexing = TextFieldIndexing{IndexRecordOption::WithFreqs, true, "default"};
  body.stored = true;
  builder.add_field(FieldEntry::new_text("body", body));
  TextOptions tag;
  tag.indexing = TextFieldIndexing{IndexRecordOption::Basic, false, "raw"};
  tag.stored = true;
  tag.fast = FastFieldTextOptions::is_enabled(true);
  builder.add_field(FieldEntry::new_text("tag", tag));
  const NumericOptions numeric{.indexed = true, .fieldnorms = true, .fast = true, .stored = true};
  builder.add_field(FieldEntry("count", FieldType::u64(numeric)));
  builder.add_field(FieldEntry("delta", FieldType::i64(NumericOptions{.indexed = true, .stored = true})));
  builder.add_field(FieldEntry("ratio", FieldType::f64(numeric)));
  builder.add_field(FieldEntry("flag", FieldType::boolean(numeric)));
  builder.add_field(FieldEntry("created", FieldType::date(DateOptions{.indexed = true, .fast = true, .stored = true})));
  builder.add_field(FieldEntry("addr", FieldType::ip_addr(IpAddrOptions{.fast = true, .stored = true, .indexed = true})));
  builder.add_field(FieldEntry("data", FieldType::bytes(BytesOptions{.indexed = true, .fast = true, .stored = true})));
  builder.add_field(FieldEntry("cat", FieldType::facet(FacetOptions{.stored = true})));
  JsonObjectOptions attrs;
  attrs.stored = true;
  attrs.indexing = TextFieldIndexing{IndexRecordOption::WithFreqsAndPositions, true, "default"};
  attrs.fast = FastFieldTextOptions::is_enabled(true);
  builder.add_field(FieldEntry("attrs", FieldType::json_object(attrs)));
  TextOptions note;
  note.stored = true;
  builder.add_field(FieldEntry::new_text("note", note));
  return std::move(builder).build();
}

/// The shape of a search index: documents per segment, and the segment
/// (if any) whose every third document is deleted.
struct SearchIndexShape {
  std::vector<std::uint32_t> segment_docs;
  std::optional<std::size_t> segment_with_deletes;
};

/// Opstamp of the delete file of the segment with deletes.
inline constexpr sarvik::Opstamp kSearchDeleteOpstamp = 7;

namespace search_index_detail {

inline constexpr std::array<const char*, 20> kWords = {
    "red",   "fox",    "lazy",   "dog",   "quick", "brown",  "jumps",  "over",   "cat",    "apple",
    "banana", "cherry", "delta", "echo",  "fuzzy", "search", "index",  "engine", "stone",  "river"};

// A fixed sequence of pseudo-random numbers (a linear congruential generator).
class Sequence {
 public:
  explicit Sequence(std::uint64_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t next(std::uint32_t bound) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((state_ >> 33) % bound);
  }

 private:
  std::uint64_t state_;
};

inline std::string words(Sequence& sequence, std::uint32_t min, std::uint32_t spread) {
  std::string text;
  const std::uint32_t n = min + sequence.next(spread);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i > 0) text += ' ';
    text += kWords[sequence.next(kWords.size())];
  }
  return text;
}

inline sarvik::SarvikDocument document(std::uint32_t segment, std::uint32_t i) {
  using namespace sarvik;
  namespace f = search_field;
  Sequence sequence(segment * 100'003 + i);
  const auto field = [](std::uint32_t id) { return Field::from_field_id(id); };
  SarvikDocument doc;
  doc.push_value(field(f::kTitle), OwnedValue::from(words(sequence, 1, 5)));
  if (i % 5 != 4) doc.push_value(field(f::kBody), OwnedValue::from(words(sequence, 2, 9)));
  static constexpr std::array<const char*, 4> kTags = {"alpha", "beta", "gamma ray", "Delta"};
  doc.push_value(field(f::kTag), OwnedValue::from(kTags[sequence.next(kTags.size())]));
  doc.push_value(field(f::kCount), OwnedValue::from_u64(sequence.next(100)));
  if (i % 7 == 3) doc.push_value(field(f::kCount), OwnedValue::from_u64(1000 + i));
  doc.push_value(field(f::kDelta), OwnedValue::from_i64(static_cast<std::int64_t>(i) - 20));
  if (i % 6 != 5) doc.push_value(field(f::kRatio), OwnedValue::from_f64(static_cast<double>(i) * 0.25 - 3.0));
  doc.push_value(field(f::kFlag), OwnedValue::from_bool(sequence.next(2) == 1));
  doc.push_value(field(f::kCreated), OwnedValue::from_date(common::DateTime::from_timestamp_nanos(
                                         1'600'000'000'000'000'000 + static_cast<std::int64_t>(i) * 86'400'000'000'000)));
  if (i % 3 != 2) {
    doc.push_value(field(f::kAddr), OwnedValue::from_ip_addr(common::Ipv6Addr::from_ipv4_mapped(
                                        10, 0, static_cast<std::uint8_t>(segment), static_cast<std::uint8_t>(i))));
  }
  doc.push_value(field(f::kData), OwnedValue::from_bytes({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(segment), 0xff}));
  static constexpr std::array<const char*, 5> kFacets = {"/topic/a", "/topic/a/x", "/topic/b", "/topic/b/y", "/misc"};
  auto facet = Facet::from_text(kFacets[sequence.next(kFacets.size())]);
  if (!facet) std::abort();  // the harness, not the reader, is broken
  doc.push_value(field(f::kCat), OwnedValue::from_facet(std::move(*facet)));
  ObjectMap nested;
  nested.insert("ok", OwnedValue::from_bool(i % 2 == 0));
  nested.insert("score", OwnedValue::from_f64(static_cast<double>(sequence.next(1000)) / 10.0));
  ObjectMap attrs;
  attrs.insert("size", OwnedValue::from_i64(static_cast<std::int64_t>(sequence.next(50)) - 10));
  attrs.insert("name", OwnedValue::from(words(sequence, 1, 3)));
  attrs.insert("tags", OwnedValue::from_array({OwnedValue::from(kWords[sequence.next(kWords.size())]),
                                               OwnedValue::from(kWords[sequence.next(kWords.size())])}));
  attrs.insert("nested", OwnedValue::from_object(std::move(nested)));
  doc.push_value(field(f::kAttrs), OwnedValue::from_object(std::move(attrs)));
  doc.push_value(field(f::kNote), OwnedValue::from("note " + std::to_string(segment) + "/" + std::to_string(i)));
  return doc;
}

inline void write_file(const sarvik::Segment& segment, sarvik::SegmentFileKind kind,
                       std::span<const std::uint8_t> body) {
  auto file = segment.open_write(kind);
  if (!file) std::abort();
  if (!file->write_all(body) || !sarvik::common::terminate(std::move(*file))) std::abort();
}

}  // namespace search_index_detail

/// Writes a committed index of `shape` into `directory` (an empty memory
/// directory) and returns it: one segment per entry, in that order, with
/// segment ids 00..01, 00..02, ...; the segment with deletes has a delete
/// file and a delete record in "meta.json".
inline sarvik::Index build_search_index(const MemoryDirectory& directory, const SearchIndexShape& shape) {
  using namespace sarvik;
  auto managed = ManagedDirectory::wrap(directory.box_clone());
  if (!managed) std::abort();
  const IndexMeta empty{
      .index_settings = {}, .segments = {}, .schema = search_schema(), .opstamp = 0, .payload = std::nullopt};
  Index index = Index::open_from_metas(std::move(*managed), empty, SegmentMetaInventory{});

  std::vector<SegmentMeta> metas;
  for (std::uint32_t s = 0; s < shape.segment_docs.size(); ++s) {
    SegmentId::Bytes id{};
    id[15] = static_cast<std::uint8_t>(s + 1);
    const Segment fresh = index.segment_for_meta(index.inventory().track(InnerSegmentMeta{
        .segment_id = SegmentId::from_bytes(id),
        .max_doc = 0,
        .deletes = std::nullopt,
        .include_temp_doc_store = std::make_shared<std::atomic<bool>>(false),
    }));
    auto writer = SegmentWriter::for_segment(4'000'000, fresh);
    if (!writer) std::abort();
    const std::uint32_t docs = shape.segment_docs[s];
    for (std::uint32_t i = 0; i < docs; ++i) {
      if (!writer->add_document({i, search_index_detail::document(s, i)})) std::abort();
    }
    if (!std::move(*writer).finalize()) std::abort();
    SegmentMeta meta = fresh.meta().with_max_doc(docs);

    if (shape.segment_with_deletes == s) {
      common::BitSet alive = common::BitSet::with_max_value_and_full(docs);
      std::uint32_t deleted = 0;
      for (std::uint32_t i = 0; i < docs; i += 3, ++deleted) alive.remove(i);
      common::VecWriter out;
      if (!alive.serialize(out)) std::abort();
      meta = meta.with_delete_meta(deleted, kSearchDeleteOpstamp);
      search_index_detail::write_file(fresh.with_meta(meta), SegmentFileKind::DeleteBitSetFile, out.take());
    }
    metas.push_back(std::move(meta));
  }
  const IndexMeta committed{.index_settings = {},
                            .segments = std::move(metas),
                            .schema = search_schema(),
                            .opstamp = kSearchDeleteOpstamp,
                            .payload = std::nullopt};
  if (!save_metas(committed, index.directory())) std::abort();
  return index;
}

}  // namespace corvel::fuzz
