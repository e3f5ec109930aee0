#pragma once
// A small segment written by the engine's own segment writer, and its files'
// bodies: what the segment reader target varies one file of, and its seeds.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "memory_directory.hpp"
#include "sarvik/index/index.hpp"
#include "sarvik/indexer/segment_writer.hpp"

namespace corvel::fuzz {

/// The files an input may replace, by its first byte (modulo their number).
inline constexpr std::array<sarvik::SegmentFileKind, 7> kSegmentFileKinds = {
    sarvik::SegmentFileKind::TermDictionaryFile, sarvik::SegmentFileKind::PostingsFile,
    sarvik::SegmentFileKind::PositionsFile,      sarvik::SegmentFileKind::FieldNormsFile,
    sarvik::SegmentFileKind::DocStoreFile,       sarvik::SegmentFileKind::FastFieldsFile,
    sarvik::SegmentFileKind::DeleteBitSetFile,
};

/// Documents in the sample segment.
inline constexpr std::uint32_t kSampleDocs = 4;

/// A title text field with positions (stored), a u64 field and a facet field,
/// then fast fields only: a date, a whole-value text, an IP address and a
/// JSON object.
inline sarvik::Schema sample_schema() {
  sarvik::SchemaBuilder builder;
  builder.add_field(sarvik::FieldEntry::new_text("title", sarvik::FULL_TEXT | sarvik::STORE_VALUE));
  builder.add_field(
      sarvik::FieldEntry("rank", sarvik::FieldType::u64(sarvik::NumericOptions{true, true, true, true, false})));
  builder.add_field(sarvik::FieldEntry("category", sarvik::FieldType::facet(sarvik::FacetOptions{})));
  builder.add_field(sarvik::FieldEntry("when", sarvik::FieldType::date(sarvik::DateOptions{.fast = true})));
  sarvik::TextOptions label;
  label.fast = sarvik::FastFieldTextOptions::is_enabled(true);
  builder.add_field(sarvik::FieldEntry::new_text("label", label));
  builder.add_field(sarvik::FieldEntry("addr", sarvik::FieldType::ip_addr(sarvik::IpAddrOptions{.fast = true})));
  sarvik::JsonObjectOptions attrs;
  attrs.fast = sarvik::FastFieldTextOptions::is_enabled(true);
  builder.add_field(sarvik::FieldEntry("attrs", sarvik::FieldType::json_object(attrs)));
  return std::move(builder).build();
}

/// An index held in memory (a managed directory over a `MemoryDirectory`)
/// with the sample schema and default settings.
inline sarvik::Index sample_index() {
  auto directory = sarvik::ManagedDirectory::wrap(std::make_unique<MemoryDirectory>());
  if (!directory) std::abort();
  const sarvik::IndexMeta metas{
      .index_settings = {},
      .segments = {},
      .schema = sample_schema(),
      .opstamp = 0,
      .payload = std::nullopt,
  };
  return sarvik::Index::open_from_metas(std::move(*directory), metas, sarvik::SegmentMetaInventory{});
}

/// Writes the sample segment into `index` and returns it (with its document count).
inline sarvik::Segment write_sample_segment(const sarvik::Index& index) {
  sarvik::Segment segment = index.new_segment();
  auto writer = sarvik::SegmentWriter::for_segment(1'000'000, segment);
  if (!writer) std::abort();
  const char* titles[kSampleDocs] = {"red fox", "lazy dog", "red red dog", "quick brown fox"};
  for (std::uint32_t i = 0; i < kSampleDocs; ++i) {
    sarvik::SarvikDocument doc;
    doc.push_value(sarvik::Field::from_field_id(0), sarvik::OwnedValue::from(titles[i]));
    doc.push_value(sarvik::Field::from_field_id(1), sarvik::OwnedValue::from_u64(i * 7));
    doc.push_value(sarvik::Field::from_field_id(2),
                   sarvik::OwnedValue::from_facet(*sarvik::Facet::from_text(i % 2 == 0 ? "/a/b" : "/a/c")));
    doc.push_value(sarvik::Field::from_field_id(3), sarvik::OwnedValue::from_date(sarvik::common::DateTime::from_timestamp_nanos(
                                                        static_cast<std::int64_t>(i) * 86'400'000'000'000)));
    if (i != 1) doc.push_value(sarvik::Field::from_field_id(4), sarvik::OwnedValue::from(titles[3 - i]));
    if (i % 2 == 0) {
      doc.push_value(sarvik::Field::from_field_id(5), sarvik::OwnedValue::from_ip_addr(
                                                          sarvik::common::Ipv6Addr::from_ipv4_mapped(192, 168, 0, static_cast<std::uint8_t>(i))));
    }
    sarvik::ObjectMap attrs;
    attrs.insert("size", sarvik::OwnedValue::from_i64(static_cast<std::int64_t>(i) - 2));
    attrs.insert("tags", sarvik::OwnedValue::from_array({sarvik::OwnedValue::from("x"), sarvik::OwnedValue::from(titles[i])}));
    doc.push_value(sarvik::Field::from_field_id(6), sarvik::OwnedValue::from_object(std::move(attrs)));
    if (!writer->add_document({i, std::move(doc)})) std::abort();
  }
  if (!std::move(*writer).finalize()) std::abort();
  return segment.with_max_doc(kSampleDocs);
}

/// The body (without footer) of a segment file.
inline std::vector<std::uint8_t> file_body(const sarvik::Segment& segment, sarvik::SegmentFileKind kind) {
  auto slice = segment.open_read(kind);
  if (!slice) std::abort();
  auto bytes = slice->read_bytes();
  if (!bytes) std::abort();
  return {bytes->as_slice().begin(), bytes->as_slice().end()};
}

/// The alive bit set body of the sample segment with document 1 deleted.
inline std::vector<std::uint8_t> sample_delete_body() {
  sarvik::common::BitSet alive = sarvik::common::BitSet::with_max_value_and_full(kSampleDocs);
  alive.remove(1);
  sarvik::common::VecWriter out;
  if (!alive.serialize(out)) std::abort();
  return out.take();
}

}  // namespace corvel::fuzz
