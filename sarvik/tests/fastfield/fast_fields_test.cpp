#include <gtest/gtest.h>

#include "sarvik/columnar/reader/first_value.hpp"
#include "sarvik/core/log.hpp"
#include "sarvik/fastfield/fast_field_readers.hpp"
#include "sarvik/fastfield/fast_fields_writer.hpp"
#include "sarvik/schema/document/owned_value.hpp"
#include "sarvik/schema/facet.hpp"

namespace sarvik {
namespace {

using columnar::ColumnType;

struct Fixture {
  std::optional<Schema> schema_slot;
  [[nodiscard]] const Schema& schema() const { return *schema_slot; }
  Field price, tags, attrs, date, facet, slow, ip;
};

Fixture make_schema(FastFieldTextOptions tags_fast = FastFieldTextOptions::is_enabled(true)) {
  SchemaBuilder b;
  Fixture f;
  f.price = b.add_field(FieldEntry("price", FieldType::u64(NumericOptions{.fast = true})));
  TextOptions text;
  text.fast = tags_fast;
  f.tags = b.add_field(FieldEntry("tags", FieldType::str(text)));
  JsonObjectOptions json;
  json.fast = FastFieldTextOptions::is_enabled(true);
  f.attrs = b.add_field(FieldEntry("attrs", FieldType::json_object(json)));
  f.date = b.add_field(FieldEntry("date", FieldType::date(DateOptions{.fast = true})));
  f.facet = b.add_field(FieldEntry("facet", FieldType::facet(FacetOptions{})));
  f.slow = b.add_field(FieldEntry("slow", FieldType::i64(NumericOptions{})));
  f.ip = b.add_field(FieldEntry("ip", FieldType::ip_addr(IpAddrOptions{.fast = true})));
  f.schema_slot = std::move(b).build();
  return f;
}

OwnedValue object(std::vector<std::pair<std::string, OwnedValue>> entries) {
  ObjectMap map;
  for (auto& [k, v] : entries) map.insert(k, std::move(v));
  return OwnedValue::from_object(std::move(map));
}

// Builds a ".fast" file from documents of (field, value) pairs.
std::vector<std::uint8_t> write(const Fixture& f, const std::vector<std::vector<std::pair<Field, OwnedValue>>>& docs) {
  auto writer = FastFieldsWriter::from_schema_and_tokenizer_manager(f.schema(), TokenizerManager::make_default());
  EXPECT_TRUE(writer.has_value());
  for (const auto& doc : docs) {
    for (const auto& [field, value] : doc) EXPECT_TRUE(writer->add_doc_value(writer->num_docs(), field, value.as_value()).has_value());
    writer->end_document();
  }
  common::VecWriter out;
  EXPECT_TRUE(writer->serialize(out, std::nullopt).has_value());
  return out.take();
}

TEST(FastFieldsTest, WriterRecordsEveryKindAndReadersResolveNames) {
  const Fixture f = make_schema();
  std::vector<std::vector<std::pair<Field, OwnedValue>>> docs(3);
  docs[0].emplace_back(f.price, OwnedValue::from_u64(7));
  docs[0].emplace_back(f.attrs, object({{"a", object({{"b", OwnedValue::from_u64(1)}})}, {"color", OwnedValue::from("red")}}));
  docs[0].emplace_back(f.date, OwnedValue::from_date(common::DateTime::from_timestamp_nanos(-1'500'000'000)));
  docs[0].emplace_back(f.facet, OwnedValue::from_facet(*Facet::from_text("/b")));
  docs[0].emplace_back(f.facet, OwnedValue::from_facet(*Facet::from_text("/a")));
  docs[1].emplace_back(f.tags, OwnedValue::from("x"));
  docs[1].emplace_back(f.price, OwnedValue::from_array({OwnedValue::from_u64(1), OwnedValue::from_u64(2)}));
  docs[2].emplace_back(f.attrs, OwnedValue::from("plain"));
  docs[2].emplace_back(f.slow, OwnedValue::from_i64(3));
  const auto bytes = write(f, docs);

  auto readers = FastFieldReaders::open(common::FileSlice(bytes), f.schema());
  ASSERT_TRUE(readers.has_value());
  EXPECT_EQ(readers->columnar().row_count(), 3u);
  EXPECT_EQ(*readers->resolve_field("nothing"), std::nullopt);
  EXPECT_EQ(*readers->resolve_field("attrs"), std::nullopt);
  EXPECT_EQ(*readers->resolve_field("price.x"), std::nullopt);
  EXPECT_EQ(*readers->resolve_field("price"), std::optional<std::string>("price"));
  EXPECT_EQ(*readers->resolve_field("attrs.color"), std::optional<std::string>("attrs\x01" "color"));
  EXPECT_EQ(*readers->resolve_field("facet"), std::optional<std::string>("facet"));
  const auto slow = readers->resolve_field("slow");
  ASSERT_FALSE(slow.has_value());
  EXPECT_EQ(slow.error().to_string().find("Field \"slow\" is not configured as fast field") != std::string::npos, true)
      << slow.error().to_string();

  // price: Multivalued U64 (doc 1 has two values).
  auto price = readers->u64_lenient_for_type(std::nullopt, "price");
  ASSERT_TRUE(price.has_value() && price->has_value());
  EXPECT_EQ((*price)->second, ColumnType::U64);
  EXPECT_EQ((*price)->first.values_for_doc(1), (std::vector<std::uint64_t>{1, 2}));
  columnar::FirstValueWithDefault<std::uint64_t> first((*price)->first, 0);
  EXPECT_EQ(first.num_vals(), 3u);
  EXPECT_EQ(first.get_val(0), 7u);
  EXPECT_EQ(first.get_val(1), 1u);
  EXPECT_EQ(first.get_val(2), 0u);
  EXPECT_EQ(first.min_value(), 1u);
  EXPECT_EQ(first.max_value(), 7u);

  // JSON path a.b holds U64 1: written as I64; the field given a plain text: Str under the field name.
  auto ab = readers->u64_lenient_for_type(std::vector{ColumnType::I64}, "attrs.a.b");
  ASSERT_TRUE(ab.has_value() && ab->has_value());
  EXPECT_EQ((*ab)->first.first(0), common::i64_to_u64(1));
  EXPECT_EQ(*readers->u64_lenient_for_type(std::vector{ColumnType::I64}, "attrs.color"), std::nullopt);
  auto color = readers->u64_lenient_for_type(std::nullopt, "attrs.color");
  ASSERT_TRUE(color.has_value() && color->has_value());
  EXPECT_EQ((*color)->second, ColumnType::Str);
  auto plain = readers->columnar().read_columns("attrs");
  ASSERT_EQ(plain->size(), 1u);
  EXPECT_EQ(plain->at(0).column_type(), ColumnType::Str);

  // Date truncated toward zero to seconds; facet terms in term order within the row.
  auto date = readers->dynamic_column_handle("date", ColumnType::DateTime);
  ASSERT_TRUE(date.has_value() && date->has_value());
  const auto date_column = std::get<columnar::Column<common::DateTime>>((*date)->open()->variant());
  EXPECT_EQ(date_column.first(0)->into_timestamp_nanos(), -1'000'000'000);
  auto facet = readers->dynamic_column_handle("facet", ColumnType::Str);
  const auto facet_column = std::get<columnar::StrColumn>((*facet)->open()->variant());
  EXPECT_EQ(facet_column.ordinals.values_for_doc(0), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(*readers->dynamic_column_handle("price", ColumnType::IpAddr), std::nullopt);
  EXPECT_EQ(*readers->column_opt_ip("price"), std::nullopt);
  // The declared ip column exists without values.
  auto ip = readers->column_opt_ip("ip");
  ASSERT_TRUE(ip.has_value() && ip->has_value());
  EXPECT_EQ((*ip)->values->num_vals(), 0u);
  EXPECT_EQ(FastFieldNotAvailableError{"a\"b"}.to_string(), "Fast field not available: '\"a\\\"b\"'");
}

TEST(FastFieldsTest, JsonDepthLimitAndTokenizedText) {
  const Fixture f = make_schema(FastFieldTextOptions::enabled_with_tokenizer("default"));
  OwnedValue level21 = OwnedValue::from_u64(21);
  for (int i = 0; i < 21; ++i) level21 = object({{"k", std::move(level21)}});
  OwnedValue level20 = OwnedValue::from_u64(20);
  for (int i = 0; i < 20; ++i) level20 = object({{"j", std::move(level20)}});
  std::vector<std::vector<std::pair<Field, OwnedValue>>> docs(1);
  docs[0].emplace_back(f.attrs, std::move(level21));
  docs[0].emplace_back(f.attrs, std::move(level20));
  docs[0].emplace_back(f.tags, OwnedValue::from("Hello World"));
  const auto bytes = write(f, docs);
  auto reader = columnar::ColumnarReader::open(bytes);
  ASSERT_TRUE(reader.has_value());
  std::string deep = "attrs";
  for (int i = 0; i < 20; ++i) deep += "\x01j";
  EXPECT_EQ(reader->read_columns(deep)->size(), 1u);
  std::string too_deep = "attrs";
  for (int i = 0; i < 21; ++i) too_deep += "\x01k";
  EXPECT_TRUE(reader->read_columns(too_deep)->empty());
  const auto tags = std::get<columnar::StrColumn>(reader->read_columns("tags")->at(0).open()->variant());
  const auto terms = *tags.terms_for_doc(0);
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_EQ(std::string(terms[0].begin(), terms[0].end()), "hello");
  EXPECT_EQ(std::string(terms[1].begin(), terms[1].end()), "world");
}

TEST(FastFieldsTest, JsonKeyWithTheZeroByteIsDroppedWithADebugLine) {
  const Fixture f = make_schema();
  std::vector<std::string> lines;
  auto previous = log::set_sink([&](const log::Record& r) {
    if (r.level == log::Level::Debug && r.target == "sarvik::fastfield") lines.emplace_back(r.message);
  });
  std::vector<std::vector<std::pair<Field, OwnedValue>>> docs(1);
  docs[0].emplace_back(f.attrs, object({{std::string("a\0b", 3), OwnedValue::from_u64(1)}, {"a", OwnedValue::from_u64(2)}}));
  const auto bytes = write(f, docs);
  log::set_sink(std::move(previous));
  auto reader = columnar::ColumnarReader::open(bytes);
  ASSERT_TRUE(reader.has_value());
  auto columns = reader->iter_columns();
  ASSERT_TRUE(columns.has_value());
  std::vector<std::string> json_names;
  for (const auto& [name, handle] : *columns) {
    if (name.starts_with("attrs")) json_names.push_back(name);
  }
  EXPECT_EQ(json_names, (std::vector<std::string>{"attrs\x01" "a"}));
  EXPECT_EQ(lines, (std::vector<std::string>{"Fast value dropped: its column name \"attrs\\u{1}a\\0b\" holds the 0 byte"}));
}

TEST(FastFieldsTest, UnknownTokenizerAndSortFieldErrors) {
  const Fixture f = make_schema(FastFieldTextOptions::enabled_with_tokenizer("nope"));
  auto writer = FastFieldsWriter::from_schema_and_tokenizer_manager(f.schema(), TokenizerManager::make_default());
  ASSERT_FALSE(writer.has_value());
  EXPECT_NE(writer.error().to_string().find("Tokenizer \"nope\" not found"), std::string::npos)
      << writer.error().to_string();
  const Fixture g = make_schema();
  auto ok = FastFieldsWriter::from_schema_and_tokenizer_manager(g.schema(), TokenizerManager::make_default());
  ASSERT_TRUE(ok.has_value());
  auto order = ok->sort_order("price", 2, false);
  ASSERT_TRUE(order.has_value());
  EXPECT_EQ(*order, (std::vector<std::uint32_t>{0, 1}));
}

// Only fast u64, i64, f64 and date fields order documents; the refusal comes
// when the order is asked for, before any mapping is built from it.
TEST(FastFieldsTest, SortFieldMustBeANumericOrDateFastField) {
  const Fixture f = make_schema();
  auto writer = FastFieldsWriter::from_schema_and_tokenizer_manager(f.schema(), TokenizerManager::make_default());
  ASSERT_TRUE(writer.has_value());
  struct Row {
    const char* field;
    const char* error;  // empty: accepted
  };
  const Row rows[] = {
      {"price", ""},
      {"date", ""},
      {"tags", "field to sort index by is not a fast field of type u64, i64, f64 or date: \"tags\""},
      {"facet", "field to sort index by is not a fast field of type u64, i64, f64 or date: \"facet\""},
      {"ip", "field to sort index by is not a fast field of type u64, i64, f64 or date: \"ip\""},
      {"attrs", "field to sort index by is not a fast field of type u64, i64, f64 or date: \"attrs\""},
      {"slow", "field to sort index by is not a fast field of type u64, i64, f64 or date: \"slow\""},
  };
  for (const Row& row : rows) {
    const auto checked = check_sort_field(f.schema(), row.field);
    const auto order = writer->sort_order(row.field, 3, false);
    if (std::string_view(row.error).empty()) {
      EXPECT_TRUE(checked.has_value()) << row.field;
      ASSERT_TRUE(order.has_value()) << row.field;
      EXPECT_EQ(order->size(), 3u) << row.field;  // every document
      continue;
    }
    ASSERT_FALSE(checked.has_value()) << row.field;
    EXPECT_EQ(checked.error().kind(), SarvikError::Kind::InvalidArgument) << row.field;
    EXPECT_NE(checked.error().to_string().find(row.error), std::string::npos) << checked.error().to_string();
    ASSERT_FALSE(order.has_value()) << row.field;
    EXPECT_EQ(order.error().to_string(), checked.error().to_string());
  }
  const auto missing = check_sort_field(f.schema(), "nowhere");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().to_string().find("field to sort index by not found: \"nowhere\""), std::string::npos)
      << missing.error().to_string();
}

TEST(FirstValueWithDefaultTest, EmptyIndexGivesTheDefault) {
  columnar::Column<std::uint64_t> column{
      columnar::ColumnIndex(columnar::ColumnIndex::Empty{4}),
      std::make_shared<columnar::VecColumn<std::uint64_t>>(std::vector<std::uint64_t>{5, 9})};
  columnar::FirstValueWithDefault<std::uint64_t> first(column, 100);
  // The index holds no value rows: it covers no document, though the column
  // still counts its documents.
  EXPECT_EQ(first.num_vals(), 0u);
  EXPECT_EQ(column.num_docs(), 4u);
  EXPECT_EQ(first.iter()->next(), std::nullopt);
  for (const columnar::RowId doc : {0u, 2u, 3u, 1000u}) EXPECT_EQ(first.get_val(doc), 100u) << doc;
  EXPECT_EQ(first.min_value(), 5u);
  EXPECT_EQ(first.max_value(), 9u);
}

TEST(FirstValueWithDefaultTest, NumValsFollowsTheIndexKind) {
  const auto values = std::make_shared<columnar::VecColumn<std::uint64_t>>(std::vector<std::uint64_t>{7, 9, 4});
  // Documents [7, 9], [], [4]: four start offsets.
  const columnar::MultivaluedIndex multi{
      std::make_shared<columnar::VecColumn<columnar::RowId>>(std::vector<columnar::RowId>{0, 2, 2, 3}), 3};
  struct Case {
    const char* name;
    columnar::ColumnIndex index;
    columnar::RowId num_vals;
    std::vector<std::uint64_t> firsts;
  };
  const std::vector<Case> cases{
      {"empty", columnar::ColumnIndex(columnar::ColumnIndex::Empty{3}), 0, {50, 50, 50}},
      {"full", columnar::ColumnIndex(columnar::ColumnIndex::Full{}), 3, {7, 9, 4}},
      {"multivalued", columnar::ColumnIndex(multi), 3, {7, 50, 4}},
  };
  for (const Case& c : cases) {
    const columnar::FirstValueWithDefault<std::uint64_t> first(columnar::Column<std::uint64_t>{c.index, values}, 50);
    EXPECT_EQ(first.num_vals(), c.num_vals) << c.name;
    for (columnar::RowId doc = 0; doc < c.firsts.size(); ++doc) {
      EXPECT_EQ(first.get_val(doc), c.firsts[doc]) << c.name << " doc " << doc;
    }
  }
}

}  // namespace
}  // namespace sarvik
