/*
 * Tests the fieldnorm code table that maps document lengths to one-byte ids, the writer that
 * buffers one id per document for each field with norms, and the readers that open its serialized
 * form. The writer is built from a schema and takes recordings in any document order, filling
 * skipped documents with id 0. It is then padded to the segment's document count and serialized,
 * optionally through a doc-id mapping, into a composite file. MemoryFile collects those bytes so
 * `FieldNormReaders::open` can read them back with a document count and check each field.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sarvik/common/write.hpp"
#include "sarvik/fieldnorm/fieldnorm_code.hpp"
#include "sarvik/fieldnorm/fieldnorm_reader.hpp"
#include "sarvik/fieldnorm/fieldnorm_writer.hpp"
#include "sarvik/schema/field_entry.hpp"
#include "sarvik/schema/schema.hpp"

namespace sarvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends every write to a vector that the test also holds through the shared pointer, so the
// serialized bytes stay readable after the serializer drops the file; flush and terminate have
// nothing to do.
class MemoryFile final : public common::TerminatingWrite {
 public:
  explicit MemoryFile(std::shared_ptr<Bytes> out) : out_(std::move(out)) {}
  [[nodiscard]] common::IoResult<std::size_t> write(common::ByteSpan bytes) override {
    out_->insert(out_->end(), bytes.begin(), bytes.end());
    // Reports the whole span as written, so callers never see a short write.
    return bytes.size();
  }
  [[nodiscard]] common::IoResult<void> flush() override { return {}; }
  [[nodiscard]] common::IoResult<void> terminate_ref() override { return {}; }

 private:
  std::shared_ptr<Bytes> out_;
};

TEST(FieldNormCode, TableRowsAndBoundaries) {
  const std::vector<std::pair<std::uint8_t, std::uint32_t>> rows = {
      {0, 0},       {40, 40},         {41, 42},          {48, 56},         {49, 60},
      {64, 152},    {100, 3'096},     {128, 32'792},     {200, 16'777'240}, {248, 1'073'741'848},
      {254, 1'879'048'216}, {255, 2'013'265'944}};
  // Ids up to 40 decode to the same length; above that, the lengths step apart, as with 41→42 and
  // 49→60.
  for (const auto& [id, length] : rows) EXPECT_EQ(fieldnorm_id_to_length(id), length) << int(id);
  // The table is strictly increasing, which gives every length exactly one id to round to below.
  for (std::size_t i = 1; i < 256; ++i) EXPECT_LT(FIELDNORM_LENGTHS[i - 1], FIELDNORM_LENGTHS[i]);

  for (std::uint32_t len = 0; len <= 40; ++len) EXPECT_EQ(length_to_fieldnorm_id(len), len);
  // A length between two table entries rounds down to the id of the largest entry not above it: 43
  // lies between 42 (id 41) and the next entry, so it gets 41, and 59 lies between 56 (id 48) and
  // 60 (id 49), so it gets 48. Anything at or above the last entry saturates at 255.
  const std::vector<std::pair<std::uint32_t, std::uint8_t>> lengths = {
      {41, 40}, {42, 41}, {43, 41}, {56, 48}, {59, 48}, {1'000, 87},
      {2'013'265'943, 254}, {2'013'265'944, 255}, {4'294'967'295u, 255}};
  for (const auto& [length, id] : lengths) EXPECT_EQ(length_to_fieldnorm_id(length), id) << length;
  // Every id maps back to itself through its own length.
  for (std::size_t id = 0; id < 256; ++id) {
    EXPECT_EQ(length_to_fieldnorm_id(FIELDNORM_LENGTHS[id]), id);
  }
}

struct Fixture {
  // `build` assigns the four Field handles as it adds them, and the handles are declared before
  // `schema`, so they already exist when it runs.
  Fixture() : schema(build()) {}
  Schema build() {
    SchemaBuilder builder;
    TextOptions with_norms;
    // The flag set to true here and false for `raw` decides which text fields get a norm buffer;
    // the JSON field gets none.
    with_norms.indexing = TextFieldIndexing{IndexRecordOption::Basic, true, "default"};
    TextOptions without_norms;
    without_norms.indexing = TextFieldIndexing{IndexRecordOption::Basic, false, "default"};
    title = builder.add_field(FieldEntry::new_text("title", with_norms));
    raw = builder.add_field(FieldEntry::new_text("raw", without_norms));
    JsonObjectOptions json;
    json.indexing = TextFieldIndexing{};
    obj = builder.add_field(FieldEntry("obj", FieldType::json_object(json)));
    body = builder.add_field(FieldEntry::new_text("body", with_norms));
    return std::move(builder).build();
  }
  Field title, raw, obj, body;
  Schema schema;
};

TEST(FieldNormsWriter, FillsGapsPadsAndWritesOneSubFilePerFieldWithNorms) {
  Fixture fx;
  FieldNormsWriter writer = FieldNormsWriter::for_schema(fx.schema);
  EXPECT_EQ(writer.field_buffer(fx.raw), nullptr);
  EXPECT_EQ(writer.field_buffer(fx.obj), nullptr);
  writer.record(0, fx.title, 3);
  writer.record(2, fx.title, 1'000);
  writer.record(1, fx.body, 42);
  writer.record(0, fx.raw, 5);                       // no buffer: ignored
  writer.record(0, Field::from_field_id(99), 5);     // outside the schema: ignored
  // Doc 1 was never recorded for title, so its slot holds 0. The length 1,000 encodes to id 87, as
  // in the table test.
  EXPECT_EQ(*writer.field_buffer(fx.title), (Bytes{3, 0, 87}));
  writer.pad_to_max_doc(4);
  // Padding appends zeros until every buffer covers 4 documents.
  EXPECT_EQ(*writer.field_buffer(fx.title), (Bytes{3, 0, 87, 0}));
  // Body's length 42 encodes to id 41, with a 0 filled in before it for doc 0 and padding after
  // it.
  EXPECT_EQ(*writer.field_buffer(fx.body), (Bytes{0, 41, 0, 0}));

  auto file = std::make_shared<Bytes>();
  ASSERT_TRUE(writer.serialize(FieldNormsSerializer(make_write_ptr(std::make_unique<MemoryFile>(file)))));
  // The document count passed here is the number of ids each field's sub-file must hold when its
  // reader is opened.
  auto readers = FieldNormReaders::open(common::FileSlice(*file), 4);
  ASSERT_TRUE(readers);
  auto title = readers->field_reader(fx.title);
  ASSERT_TRUE(title && title->has_value());
  EXPECT_EQ((*title)->doc_count(), 4u);
  EXPECT_EQ((*title)->norm_id(2), 87);
  // `fieldnorm` decodes the stored id, and ids up to 40 decode to themselves.
  EXPECT_EQ((*title)->fieldnorm(0), 3u);
  EXPECT_EQ((*title)->norm_id(4), 0) << "past the count reads 0, never outside the bytes";
  auto raw = readers->field_reader(fx.raw);
  ASSERT_TRUE(raw);
  // A field without norms gives a successful result that holds no reader, not an error.
  EXPECT_FALSE(raw->has_value());
  EXPECT_FALSE(readers->field_reader(fx.obj)->has_value());

  // A segment claiming more documents than the sub-file holds: corruption.
  auto too_many = FieldNormReaders::open(common::FileSlice(*file), 5);
  // Opening still succeeds. The short sub-file is only reported when that field's reader is asked
  // for.
  ASSERT_TRUE(too_many);
  auto short_field = too_many->field_reader(fx.title);
  ASSERT_FALSE(short_field);
  EXPECT_EQ(short_field.error().kind(), SarvikError::Kind::DataCorruption);
  // A file that is not a composite file.
  EXPECT_FALSE(FieldNormReaders::open(common::FileSlice(Bytes{1, 2}), 1));
}

TEST(FieldNormsWriter, MappingReordersTheIds) {
  Fixture fx;
  FieldNormsWriter writer = FieldNormsWriter::for_schema(fx.schema);
  writer.record(0, fx.title, 1);
  writer.record(1, fx.title, 2);
  writer.record(2, fx.title, 3);
  // Each index is a new doc id and each entry is the old id: new doc 0 takes old doc 2's id 3,
  // which gives the order 3, 2, 1.
  const std::vector<DocId> reverse = {2, 1, 0};  // old ids in new order
  auto file = std::make_shared<Bytes>();
  ASSERT_TRUE(writer.serialize(FieldNormsSerializer(make_write_ptr(std::make_unique<MemoryFile>(file))),
                               std::span<const DocId>(reverse)));
  auto readers = FieldNormReaders::open(common::FileSlice(*file), 3);
  auto title = readers->field_reader(fx.title);
  ASSERT_TRUE(title && title->has_value());
  EXPECT_EQ(((Bytes{(*title)->norm_id(0), (*title)->norm_id(1), (*title)->norm_id(2)})), (Bytes{3, 2, 1}));
}

TEST(FieldNormsWriter, RecordingADocumentTwiceStops) {
  Fixture fx;
  FieldNormsWriter writer = FieldNormsWriter::for_schema(fx.schema);
  writer.record(3, fx.title, 1);
  // Recording the same document twice for one field aborts the process, which is why a death test
  // is used.
  EXPECT_DEATH(writer.record(3, fx.title, 1), "Cannot register a given fieldnorm twice");
}

TEST(FieldNormReader, ConstantFormGivesOneIdForEveryDocument) {
  // The constant reader needs no bytes and answers every document with the given id; id 1 decodes
  // to length 1.
  const FieldNormReader reader = FieldNormReader::constant(10, 1);
  EXPECT_EQ(reader.doc_count(), 10u);
  EXPECT_EQ(reader.norm_id(7), 1);
  EXPECT_EQ(reader.fieldnorm(7), 1u);
}

}  // namespace
}  // namespace sarvik
