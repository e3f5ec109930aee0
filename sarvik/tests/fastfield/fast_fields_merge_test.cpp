#include "sarvik/fastfield/fast_fields_merge.hpp"

#include <gtest/gtest.h>

#include "sarvik/fastfield/fast_field_readers.hpp"
#include "sarvik/fastfield/fast_fields_writer.hpp"
#include "sarvik/schema/document/owned_value.hpp"

namespace sarvik {
namespace {

using columnar::ColumnType;

struct Segment {
  std::vector<std::vector<std::pair<Field, OwnedValue>>> docs;
};

std::vector<std::uint8_t> write(const Schema& schema, const Segment& segment) {
  auto writer = FastFieldsWriter::from_schema_and_tokenizer_manager(schema, TokenizerManager::make_default());
  EXPECT_TRUE(writer.has_value());
  for (const auto& doc : segment.docs) {
    EXPECT_TRUE(writer->add_document(doc | std::views::transform([](const auto& fv) {
                                       return std::pair<Field, ReferenceValue>(fv.first, fv.second.as_value());
                                     }))
                    .has_value());
  }
  common::VecWriter out;
  EXPECT_TRUE(writer->serialize(out, std::nullopt).has_value());
  return out.take();
}

common::ReadOnlyBitSet alive_set(std::uint32_t max_doc, std::vector<std::uint32_t> alive) {
  common::BitSet set = common::BitSet::with_max_value(max_doc);
  for (const std::uint32_t doc : alive) set.insert(doc);
  common::VecWriter out;
  EXPECT_TRUE(set.serialize(out).has_value());
  return *common::ReadOnlyBitSet::open(common::OwnedBytes(out.take()));
}

TEST(FastFieldsMergeTest, RequiredColumnsFollowTheSchemasFastFields) {
  SchemaBuilder b;
  b.add_field(FieldEntry("price", FieldType::u64(NumericOptions{.fast = true})));
  b.add_field(FieldEntry("slow", FieldType::i64(NumericOptions{})));
  TextOptions text;
  text.fast = FastFieldTextOptions::is_enabled(true);
  b.add_field(FieldEntry("title", FieldType::str(text)));
  JsonObjectOptions json;
  json.fast = FastFieldTextOptions::is_enabled(true);
  b.add_field(FieldEntry("attrs", FieldType::json_object(json)));
  b.add_field(FieldEntry("facet", FieldType::facet(FacetOptions{})));
  b.add_field(FieldEntry("when", FieldType::date(DateOptions{.fast = true})));
  b.add_field(FieldEntry("ip", FieldType::ip_addr(IpAddrOptions{.fast = true})));
  const Schema schema = std::move(b).build();
  std::vector<std::pair<std::string, ColumnType>> got;
  for (const auto& c : required_columns_for_merge(schema)) got.emplace_back(c.name, c.type);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, ColumnType>>{{"price", ColumnType::U64},
                                                                 {"title", ColumnType::Str},
                                                                 {"facet", ColumnType::Str},
                                                                 {"when", ColumnType::DateTime},
                                                                 {"ip", ColumnType::IpAddr}}));
}

TEST(FastFieldsMergeTest, SegmentsMergeStackedAndWithDeletes) {
  SchemaBuilder b;
  const Field price = b.add_field(FieldEntry("price", FieldType::u64(NumericOptions{.fast = true})));
  TextOptions text;
  text.fast = FastFieldTextOptions::is_enabled(true);
  const Field title = b.add_field(FieldEntry("title", FieldType::str(text)));
  const Schema schema = std::move(b).build();

  Segment first;
  first.docs.resize(2);
  first.docs[0].emplace_back(price, OwnedValue::from_u64(5));
  first.docs[0].emplace_back(title, OwnedValue::from("gone"));
  first.docs[1].emplace_back(price, OwnedValue::from_u64(6));
  Segment second;
  second.docs.resize(1);
  second.docs[0].emplace_back(title, OwnedValue::from("kept"));
  const std::vector<common::FileSlice> files = {common::FileSlice(write(schema, first)),
                                                common::FileSlice(write(schema, second))};

  // Stacked: the empty order stacks the files as they come.
  common::VecWriter stacked;
  ASSERT_TRUE(merge_fast_fields(schema, files, columnar::StackMergeOrder{}, stacked).has_value());
  auto readers = FastFieldReaders::open(common::FileSlice(stacked.take()), schema);
  ASSERT_TRUE(readers.has_value());
  EXPECT_EQ(readers->columnar().row_count(), 3u);
  auto prices = readers->u64_lenient_for_type(std::nullopt, "price");
  ASSERT_TRUE(prices.has_value() && prices->has_value());
  EXPECT_EQ((*prices)->first.values_for_doc(1), std::vector<std::uint64_t>{6});
  EXPECT_EQ((*prices)->first.values_for_doc(2), std::vector<std::uint64_t>{});

  // Document 0 of the first segment deleted; the rest in a new order.
  columnar::ShuffledRowOrder order{{{1, 0}, {0, 1}}, {alive_set(2, {1}), std::nullopt}};
  common::VecWriter shuffled;
  ASSERT_TRUE(merge_fast_fields(schema, files, order, shuffled).has_value());
  auto merged = FastFieldReaders::open(common::FileSlice(shuffled.take()), schema);
  ASSERT_TRUE(merged.has_value());
  auto titles = merged->u64_lenient_for_type(std::nullopt, "title");
  ASSERT_TRUE(titles.has_value() && titles->has_value());
  EXPECT_EQ((*titles)->first.values_for_doc(0), std::vector<std::uint64_t>{0});
  EXPECT_EQ((*titles)->first.values_for_doc(1), std::vector<std::uint64_t>{});
  auto title_column = merged->dynamic_column_handle("title", ColumnType::Str);
  ASSERT_TRUE(title_column.has_value() && title_column->has_value());
  const auto str = std::get<columnar::StrColumn>((*title_column)->open()->variant());
  EXPECT_EQ(str.num_terms(), 1u);  // "gone" left with its document

  // A file that is not a columnar file, and an order that does not fit.
  const std::vector<common::FileSlice> bad = {common::FileSlice(std::vector<std::uint8_t>(30, 0))};
  common::VecWriter out;
  auto damaged = merge_fast_fields(schema, bad, columnar::StackMergeOrder{}, out);
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error().to_string(), "An IO error occurred: 'Invalid data'");
  auto mismatch = merge_fast_fields(schema, files, columnar::StackMergeOrder{{2, 4}}, out);
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_NE(mismatch.error().to_string().find(columnar::kRowOrderMismatchMessage), std::string::npos)
      << mismatch.error().to_string();
}

}  // namespace
}  // namespace sarvik
