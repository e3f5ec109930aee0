#pragma once
// Helpers of the segment tests: an index in a temporary folder, one segment
// written from documents, and reading a term's documents and positions back.

#include <cstdint>
#include <optional>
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
/// 4 "when" date indexed; 5 "attrs" JSON indexed, stored.
inline Schema segment_schema() {
  SchemaBuilder builder;
  builder.add_field(FieldEntry::new_text("title", FULL_TEXT | STORE_VALUE));
  builder.add_field(FieldEntry("rank", FieldType::u64(NumericOptions{true, true, true, true, false})));
  builder.add_field(FieldEntry::new_text("note", STORE_VALUE));
  builder.add_field(FieldEntry("category", FieldType::facet(FacetOptions{})));
  builder.add_field(FieldEntry("when", FieldType::date(DateOptions{.indexed = true})));
  JsonObjectOptions json;
  json.stored = true;
  json.indexing = TextFieldIndexing{IndexRecordOption::WithFreqsAndPositions, true, "default"};
  builder.add_field(FieldEntry("attrs", FieldType::json_object(json)));
  return std::move(builder).build();
}

inline constexpr Field kTitle = Field::from_field_id(0);
inline constexpr Field kRank = Field::from_field_id(1);
inline constexpr Field kNote = Field::from_field_id(2);
inline constexpr Field kCategory = Field::from_field_id(3);
inline constexpr Field kWhen = Field::from_field_id(4);
inline constexpr Field kAttrs = Field::from_field_id(5);

/// A document with a title and a rank.
inline SarvikDocument titled(std::string_view title, std::uint64_t rank) {
  SarvikDocument doc;
  doc.push_value(kTitle, OwnedValue::from(title));
  doc.push_value(kRank, OwnedValue::from_u64(rank));
  return doc;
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

}  // namespace sarvik::testing
