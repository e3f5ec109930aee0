#pragma once
// Helpers of the segment tests: an index in a temporary folder, one segment
// written from documents, and reading a term's documents and positions back.

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "directory/directory_test_util.hpp"
#include "sarvik/index/index.hpp"
#include "sarvik/index/index_builder.hpp"
#include "sarvik/index/segment.hpp"
#include "sarvik/index/segment_reader.hpp"
#include "sarvik/indexer/segment_writer.hpp"

namespace sarvik::testing {

/// The budget of the writers in these tests (32,768 term-table buckets).
inline constexpr std::size_t kTestBudget = 1'000'000;

/// Fields: 0 "title" text with positions, stored; 1 "rank" u64 indexed, fast,
/// with field norms, stored; 2 "note" stored only; 3 "category" facet;
/// 4 "when" date indexed, fast; 5 "attrs" JSON indexed, stored, fast; then
/// fast fields of the other kinds, not indexed: 6 "score" f64, 7 "delta"
/// i64, 8 "flag" bool, 9 "addr" IP address, 10 "blob" bytes, 11 "label"
/// text (whole values).
inline Schema segment_schema() {
  SchemaBuilder builder;
  builder.add_field(FieldEntry::new_text("title", FULL_TEXT | STORE_VALUE));
  builder.add_field(FieldEntry("rank", FieldType::u64(NumericOptions{true, true, true, true, false})));
  builder.add_field(FieldEntry::new_text("note", STORE_VALUE));
  builder.add_field(FieldEntry("category", FieldType::facet(FacetOptions{})));
  builder.add_field(FieldEntry("when", FieldType::date(DateOptions{.indexed = true, .fast = true})));
  JsonObjectOptions json;
  json.stored = true;
  json.indexing = TextFieldIndexing{IndexRecordOption::WithFreqsAndPositions, true, "default"};
  json.fast = FastFieldTextOptions::is_enabled(true);
  builder.add_field(FieldEntry("attrs", FieldType::json_object(json)));
  builder.add_field(FieldEntry("score", FieldType::f64(NumericOptions{.fast = true})));
  builder.add_field(FieldEntry("delta", FieldType::i64(NumericOptions{.fast = true})));
  builder.add_field(FieldEntry("flag", FieldType::boolean(NumericOptions{.fast = true})));
  builder.add_field(FieldEntry("addr", FieldType::ip_addr(IpAddrOptions{.fast = true})));
  builder.add_field(FieldEntry("blob", FieldType::bytes(BytesOptions{.fast = true})));
  TextOptions label;
  label.fast = FastFieldTextOptions::is_enabled(true);
  builder.add_field(FieldEntry::new_text("label", label));
  return std::move(builder).build();
}

inline constexpr Field kTitle = Field::from_field_id(0);
inline constexpr Field kRank = Field::from_field_id(1);
inline constexpr Field kNote = Field::from_field_id(2);
inline constexpr Field kCategory = Field::from_field_id(3);
inline constexpr Field kWhen = Field::from_field_id(4);
inline constexpr Field kAttrs = Field::from_field_id(5);
inline constexpr Field kScore = Field::from_field_id(6);
inline constexpr Field kDelta = Field::from_field_id(7);
inline constexpr Field kFlag = Field::from_field_id(8);
inline constexpr Field kAddr = Field::from_field_id(9);
inline constexpr Field kBlob = Field::from_field_id(10);
inline constexpr Field kLabel = Field::from_field_id(11);

/// A document with a title and a rank.
inline SarvikDocument titled(std::string_view title, std::uint64_t rank) {
  SarvikDocument doc;
  doc.push_value(kTitle, OwnedValue::from(title));
  doc.push_value(kRank, OwnedValue::from_u64(rank));
  return doc;
}

/// An alive bit set of `max_doc` documents with `deleted` cleared.
inline AliveBitSet alive_set(std::uint32_t max_doc, const std::vector<DocId>& deleted) {
  common::BitSet bits = common::BitSet::with_max_value_and_full(max_doc);
  for (const DocId doc : deleted) bits.remove(doc);
  common::VecWriter out;
  EXPECT_TRUE(bits.serialize(out).has_value());
  auto opened = AliveBitSet::open(common::OwnedBytes(out.take()), max_doc);
  EXPECT_TRUE(opened.has_value());
  return std::move(*opened);
}

/// An index over `segment_schema()` in a temporary folder.
class SegmentFixture {
 public:
  explicit SegmentFixture(IndexSettings settings = {}) {
    IndexBuilder builder;
    builder.schema(segment_schema()).settings(std::move(settings));
    auto created = builder.create_in_dir(tmp_.path());
    EXPECT_TRUE(created.has_value()) << created.error().to_string();
    index_.emplace(std::move(*created));
  }

  [[nodiscard]] const Index& index() const { return *index_; }
  [[nodiscard]] const TempDir& dir() const { return tmp_; }

  /// Writes `docs` (opstamps 10, 11, ...) into a new segment and returns the
  /// finished segment with its opstamps.
  [[nodiscard]] std::pair<Segment, std::vector<Opstamp>> write(std::vector<SarvikDocument> docs) const {
    Segment segment = index_->new_segment();
    auto writer = SegmentWriter::for_segment(kTestBudget, segment);
    EXPECT_TRUE(writer.has_value()) << writer.error().to_string();
    Opstamp opstamp = 10;
    for (SarvikDocument& doc : docs) {
      auto added = writer->add_document(AddOperation{opstamp++, std::move(doc)});
      EXPECT_TRUE(added.has_value()) << added.error().to_string();
    }
    const std::uint32_t max_doc = writer->max_doc();
    auto opstamps = std::move(*writer).finalize();
    EXPECT_TRUE(opstamps.has_value()) << opstamps.error().to_string();
    return {segment.with_max_doc(max_doc), opstamps.value_or(std::vector<Opstamp>{})};
  }

 private:
  TempDir tmp_;
  std::optional<Index> index_;
};

/// (doc, term frequency, positions) of every document of a text term.
struct Posting {
  DocId doc;
  std::uint32_t term_freq;
  std::vector<std::uint32_t> positions;
  friend bool operator==(const Posting&, const Posting&) = default;
};

inline std::vector<Posting> postings_of(const SegmentReader& reader, Field field, std::string_view key) {
  auto inverted = reader.inverted_index(field);
  EXPECT_TRUE(inverted.has_value()) << inverted.error().to_string();
  const common::ByteSpan bytes(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
  auto postings = (*inverted)->read_postings(bytes, IndexRecordOption::WithFreqsAndPositions);
  EXPECT_TRUE(postings.has_value());
  std::vector<Posting> out;
  if (!postings.has_value() || !postings->has_value()) return out;
  SegmentPostings& cursor = **postings;
  for (DocId doc = cursor.doc(); doc != DOC_ID_END; doc = cursor.advance()) {
    Posting posting{doc, cursor.term_frequency(), {}};
    cursor.positions(posting.positions);
    out.push_back(std::move(posting));
  }
  return out;
}

/// The stored title of every document, in `DocId` order.
inline std::vector<std::string> stored_titles(const SegmentReader& reader) {
  auto store = reader.store_reader(1);
  EXPECT_TRUE(store.has_value());
  std::vector<std::string> titles;
  for (DocId doc = 0; store.has_value() && doc < reader.max_doc(); ++doc) {
    auto stored = store->get(doc);
    EXPECT_TRUE(stored.has_value());
    const OwnedValue* title = stored.has_value() ? stored->get_first(kTitle) : nullptr;
    titles.push_back(title != nullptr && title->get_if<std::string>() ? *title->get_if<std::string>() : "");
  }
  return titles;
}

/// The values of the fast field (or JSON path) `name` in column `type`, one
/// text per document in `DocId` order: the values joined by ","; an empty
/// text for a document without values. Empty when there is no such column.
inline std::vector<std::string> fast_values(const SegmentReader& reader, std::string_view name,
                                            columnar::ColumnType type) {
  std::vector<std::string> out;
  auto handle = reader.fast_fields().dynamic_column_handle(name, type);
  EXPECT_TRUE(handle.has_value()) << handle.error().to_string();
  if (!handle || !*handle) return out;
  auto column = (*handle)->open();
  EXPECT_TRUE(column.has_value());
  if (!column) return out;
  for (DocId doc = 0; doc < reader.max_doc(); ++doc) {
    std::ostringstream text;
    const auto join = [&](const auto& values, const auto& show) {
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text << ",";
        show(values[i]);
      }
    };
    std::visit(
        [&](const auto& typed) {
          using C = std::decay_t<decltype(typed)>;
          if constexpr (std::is_same_v<C, columnar::BytesColumn> || std::is_same_v<C, columnar::StrColumn>) {
            auto terms = typed.terms_for_doc(doc);
            EXPECT_TRUE(terms.has_value());
            if (terms) join(*terms, [&](const auto& term) { text << std::string(term.begin(), term.end()); });
          } else {
            join(typed.values_for_doc(doc), [&](const auto& value) {
              using V = std::decay_t<decltype(value)>;
              if constexpr (std::is_same_v<V, common::DateTime>) {
                text << value.into_timestamp_nanos();
              } else if constexpr (std::is_same_v<V, common::Ipv6Addr>) {
                text << value.to_string();
              } else if constexpr (std::is_same_v<V, bool>) {
                text << (value ? "true" : "false");
              } else {
                text << value;
              }
            });
          }
        },
        column->variant());
    out.push_back(text.str());
  }
  return out;
}

}  // namespace sarvik::testing
