/*
 * Checks the segment writer end to end: each test builds documents, writes them into a segment
 * through `SegmentFixture` or a `SegmentWriter` opened directly, then opens the result with
 * `SegmentReader` or `StoreReader` and compares what comes back. The tests cover the memory budget
 * that sizes the term table, errors raised before any file exists, the exact set of files written,
 * each indexed, stored and fast component, and documents refused for a wrong value kind. They also
 * cover memory accounting and index sorting, where opstamps, postings, fast columns and stored
 * bytes must all follow the new doc id order.
 */
#include "sarvik/indexer/segment_writer.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "indexer/segment_test_util.hpp"
#include "sarvik/index/segment_reader.hpp"
#include "sarvik/store/store_reader.hpp"

namespace sarvik {
namespace {

using columnar::ColumnType;
using testing::fast_values;
using testing::kAddr;
using testing::kAttrs;
using testing::kBlob;
using testing::kCategory;
using testing::kDelta;
using testing::kFlag;
using testing::kLabel;
using testing::kNote;
using testing::kRank;
using testing::kScore;
using testing::kTestBudget;
using testing::kTitle;
using testing::kWhen;
using testing::Posting;
using testing::postings_of;
using testing::SegmentFixture;
using testing::stored_titles;
using testing::titled;

// Relative path of one segment file as a string, used both in failure messages and as the entry
// compared in file-name sets.
std::string file_name(const Segment& segment, SegmentFileKind kind) { return segment.relative_path(kind).string(); }

// Settings that sort the index by the fast field "rank" in the given direction; the sort tests
// start from these.
IndexSettings sorted_by_rank(Order order) {
  IndexSettings settings;
  settings.sort_by_field = IndexSortByField{.field = "rank", .order = order};
  return settings;
}

// Each pair sits at or beside a threshold: 49'154 still gives 1'024 buckets while 49'155 gives
// 2'048, and 12'582'914 gives 262'144 while 12'582'915 gives 524'288. Above that, even
// 4'000'000'000 stays at 524'288, so the table size has a ceiling.
TEST(TermTableSize, FollowsTheBudget) {
  struct Case {
    std::size_t budget;
    std::size_t buckets;
  };
  const Case cases[] = {{24'579, 1'024},        {49'154, 1'024},        {49'155, 2'048},
                        {98'307, 4'096},        {393'218, 8'192},       {786'435, 32'768},
                        {3'145'730, 65'536},    {6'291'459, 262'144},   {12'582'914, 262'144},
                        {12'582'915, 524'288},  {15'000'000, 524'288},  {4'000'000'000, 524'288}};
  for (const Case& c : cases) {
    auto size = compute_initial_table_size(c.budget);
    ASSERT_TRUE(size.has_value()) << c.budget;
    EXPECT_EQ(*size, c.buckets) << c.budget;
  }
  // 24'578 is one below the smallest accepted budget in the table above, so it is the first value
  // refused, and the error text reports the budget it was given.
  auto refused = compute_initial_table_size(24'578);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), SarvikError::Kind::InvalidArgument);
  EXPECT_EQ(refused.error().to_string(),
            "An invalid argument was passed: 'per thread memory budget (=24578) is too small. Raise the memory "
            "budget or lower the number of threads.'");
}

// The budget is checked before the writer opens anything, so a refusal must leave no file of any
// segment kind behind in the index folder.
TEST(SegmentWriter, TooSmallBudgetOpensNoFile) {
  SegmentFixture fixture;
  Segment segment = fixture.index().new_segment();
  auto writer = SegmentWriter::for_segment(24'578, segment);
  ASSERT_FALSE(writer.has_value());
  EXPECT_EQ(writer.error().kind(), SarvikError::Kind::InvalidArgument);
  for (const SegmentFileKind kind : kAllSegmentFileKinds) {
    EXPECT_FALSE(std::filesystem::exists(fixture.dir() / segment.relative_path(kind))) << file_name(segment, kind);
  }
}

TEST(SegmentWriter, UnknownTokenizerIsASchemaError) {
  testing::TempDir tmp;
  SchemaBuilder builder;
  TextOptions options = FULL_TEXT;
  // "klingon" is not a registered tokenizer name, so building the writer must fail while it
  // resolves tokenizers, not later while indexing.
  options.indexing->tokenizer = "klingon";
  builder.add_field(FieldEntry::new_text("body", options));
  auto index = Index::create_in_dir(tmp.path(), std::move(builder).build());
  ASSERT_TRUE(index.has_value());
  auto writer = SegmentWriter::for_segment(kTestBudget, index->new_segment());
  ASSERT_FALSE(writer.has_value());
  EXPECT_EQ(writer.error().to_string(), "Schema error: 'Error getting tokenizer for field: body'");

  // A fast-field tokenizer is looked up among the index's fast-field tokenizers.
  testing::TempDir fast_tmp;
  SchemaBuilder fast_builder;
  TextOptions fast_options;
  // The same unknown name on a fast-field text option fails with a different kind: InvalidArgument
  // rather than SchemaError, as the two expected messages show.
  fast_options.fast = FastFieldTextOptions::enabled_with_tokenizer("klingon");
  fast_builder.add_field(FieldEntry::new_text("label", fast_options));
  auto fast_index = Index::create_in_dir(fast_tmp.path(), std::move(fast_builder).build());
  ASSERT_TRUE(fast_index.has_value());
  auto fast_writer = SegmentWriter::for_segment(kTestBudget, fast_index->new_segment());
  ASSERT_FALSE(fast_writer.has_value());
  EXPECT_EQ(fast_writer.error().to_string(), "An invalid argument was passed: 'Tokenizer \"klingon\" not found'");
}

TEST(SegmentWriter, WritesExactlyTheSegmentFilesWithFooters) {
  SegmentFixture fixture;
  auto [segment, opstamps] = fixture.write({titled("alpha beta", 3), titled("beta gamma", 1), titled("gamma", 2)});
  // One opstamp per document, in input order, counting up from 10.
  EXPECT_EQ(opstamps, (std::vector<Opstamp>{10, 11, 12}));

  std::set<std::string> expected;
  // Exactly six kinds are expected; an unsorted segment must not leave a TempDocStoreFile behind,
  // since the set comparison below would then fail.
  for (const SegmentFileKind kind :
       {SegmentFileKind::PostingsFile, SegmentFileKind::PositionsFile, SegmentFileKind::FastFieldsFile,
        SegmentFileKind::FieldNormsFile, SegmentFileKind::TermDictionaryFile, SegmentFileKind::DocStoreFile}) {
    expected.insert(file_name(segment, kind));
    // Every file is finished: the managed directory finds a valid footer.
    EXPECT_TRUE(segment.open_read(kind).has_value()) << file_name(segment, kind);
  }
  // Only files whose names start with this segment's uuid are kept, so index-level files in the
  // same directory do not disturb the comparison.
  std::set<std::string> managed;
  for (const auto& path : fixture.index().directory().list_managed_files()) {
    if (path.string().starts_with(segment.id().uuid_string())) managed.insert(path.string());
  }
  EXPECT_EQ(managed, expected);
}

TEST(SegmentWriter, EveryComponentReadsBack) {
  SegmentFixture fixture;
  // titled gives the document a title and a rank, here "red fox" and 7; a second title and a
  // stored-only note are then added to the same document.
  SarvikDocument two_values = titled("red fox", 7);
  two_values.push_value(kTitle, OwnedValue::from("lazy red dog"));
  two_values.push_value(kNote, OwnedValue::from("not indexed"));
  auto [segment, opstamps] = fixture.write({titled("red", 5), two_values, SarvikDocument()});
  auto reader = SegmentReader::open(segment);
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  EXPECT_EQ(reader->max_doc(), 3U);
  EXPECT_EQ(reader->num_docs(), 3U);

  // Positions continue across the values of a field, one position apart.
  EXPECT_EQ(postings_of(*reader, kTitle, "red"),
            (std::vector<Posting>{{0, 1, {0}}, {1, 2, {0, 4}}}));
  // Worked positions for document 1: "red fox" takes 0 and 1 and ends at 2, so the next value
  // starts at 3, giving lazy 3, red 4 and dog 5.
  EXPECT_EQ(postings_of(*reader, kTitle, "dog"), (std::vector<Posting>{{1, 1, {5}}}));

  auto title_norms = reader->get_fieldnorms_reader(kTitle);
  ASSERT_TRUE(title_norms.has_value());
  EXPECT_EQ(title_norms->fieldnorm(0), 1U);
  EXPECT_EQ(title_norms->fieldnorm(1), 5U);  // both values' tokens
  EXPECT_EQ(title_norms->fieldnorm(2), 0U);  // the empty document records none: padded
  auto rank_norms = reader->get_fieldnorms_reader(kRank);
  ASSERT_TRUE(rank_norms.has_value());
  // The rank field of document 1 holds the single value 7, so its norm is 1.
  EXPECT_EQ(rank_norms->fieldnorm(1), 1U);

  // Rank 7 was given only to the second document, so the postings for that term must start at doc
  // 1.
  const Term rank = Term::from_field_u64(kRank, 7);
  auto ranks = (*reader->inverted_index(kRank))->read_postings(rank.serialized_value_bytes(), IndexRecordOption::Basic);
  ASSERT_TRUE(ranks.has_value() && ranks->has_value());
  EXPECT_EQ((*ranks)->doc(), 1U);

  EXPECT_EQ(stored_titles(*reader), (std::vector<std::string>{"red", "red fox", ""}));
  auto store = reader->store_reader(1);
  ASSERT_TRUE(store.has_value());
  auto stored = store->get(1);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->len(), 4U);  // two titles, the rank and the stored-only note
  auto empty = store->get(2);
  ASSERT_TRUE(empty.has_value());
  // A document with no values still gets an entry in the store, which reads back empty.
  EXPECT_TRUE(empty->is_empty());
}

// Documents 0 to 3 carry one date each, document 4 two facets, and document 5 a JSON object.
TEST(SegmentWriter, DatesFacetsAndJson) {
  SegmentFixture fixture;
  auto at = [](std::int64_t nanos) {
    SarvikDocument doc;
    doc.push_value(kWhen, OwnedValue::from_date(common::DateTime::from_timestamp_nanos(nanos)));
    return doc;
  };
  SarvikDocument facets;
  facets.push_value(kCategory, OwnedValue::from_facet(*Facet::from_text("/a/b")));
  facets.push_value(kCategory, OwnedValue::from_facet(*Facet::from_text("/a/c")));
  SarvikDocument json;
  ObjectMap object;
  object.insert("color", OwnedValue::from("dark red"));
  json.push_value(kAttrs, OwnedValue::from_object(std::move(object)));
  auto [segment, opstamps] = fixture.write(
      {at(1'900'000'000), at(1'000'000'000), at(-1'500'000'000), at(-1'000'000'000), facets, json});
  auto reader = SegmentReader::open(segment);
  ASSERT_TRUE(reader.has_value());

  auto date_docs = [&](std::int64_t nanos) {
    const Term term = Term::from_field_date(kWhen, common::DateTime::from_timestamp_nanos(nanos));
    auto postings = (*reader->inverted_index(kWhen))->read_postings(term.serialized_value_bytes(),
                                                                   IndexRecordOption::Basic);
    std::vector<DocId> docs;
    if (postings.has_value() && postings->has_value()) {
      for (DocId doc = (*postings)->doc(); doc != DOC_ID_END; doc = (*postings)->advance()) docs.push_back(doc);
    }
    return docs;
  };
  EXPECT_EQ(date_docs(1'000'000'000), (std::vector<DocId>{0, 1}));    // 1.9 s and 1 s
  EXPECT_EQ(date_docs(-1'000'000'000), (std::vector<DocId>{2, 3}));   // -1.5 s truncates toward zero

  // Both facets and their shared ancestors; facet fields record no field norms.
  auto categories = reader->inverted_index(kCategory);
  ASSERT_TRUE(categories.has_value());
  // The ancestor /a is shared by /a/b and /a/c in the same document, yet it yields a single
  // posting for doc 4 and nothing after.
  const Term ancestor = Term::from_facet(kCategory, *Facet::from_text("/a"));
  auto ancestor_postings = (*categories)->read_postings(ancestor.serialized_value_bytes(), IndexRecordOption::Basic);
  ASSERT_TRUE(ancestor_postings.has_value() && ancestor_postings->has_value());
  EXPECT_EQ((*ancestor_postings)->doc(), 4U);
  EXPECT_EQ((*ancestor_postings)->advance(), DOC_ID_END);
  // Asking for field norms of the facet field is an error of kind SchemaError, not an empty
  // reader.
  EXPECT_EQ(reader->get_fieldnorms_reader(kCategory).error().kind(), SarvikError::Kind::SchemaError);

  auto attrs = reader->inverted_index(kAttrs);
  ASSERT_TRUE(attrs.has_value());
  // Indexing the JSON text "dark red" must count tokens for the attrs field.
  EXPECT_GT((*attrs)->total_num_tokens(), 0U);
}

TEST(SegmentWriter, EveryKindOfFastFieldReadsBack) {
  SegmentFixture fixture;
  // Builds a JSON object with a numeric size and, when given, a color, so that the third
  // document's object has no color key.
  const auto attrs = [](std::uint64_t size, std::optional<std::string> color) {
    ObjectMap object;
    object.insert("size", OwnedValue::from_u64(size));
    if (color) object.insert("color", OwnedValue::from(*color));
    return OwnedValue::from_object(std::move(object));
  };
  SarvikDocument first = titled("first", 5);
  first.push_value(kRank, OwnedValue::from_u64(9));
  first.push_value(kScore, OwnedValue::from_f64(1.5));
  first.push_value(kDelta, OwnedValue::from_i64(-3));
  first.push_value(kFlag, OwnedValue::from_bool(true));
  first.push_value(kAddr, OwnedValue::from_ip_addr(common::Ipv6Addr::from_ipv4_mapped(1, 2, 3, 4)));
  first.push_value(kBlob, OwnedValue::from_bytes({'a', 'b'}));
  first.push_value(kLabel, OwnedValue::from("Big Cat"));
  first.push_value(kWhen, OwnedValue::from_date(common::DateTime::from_timestamp_nanos(1'500'000'000)));
  first.push_value(kCategory, OwnedValue::from_facet(*Facet::from_text("/a/b")));
  first.push_value(kAttrs, attrs(3, "red"));
  SarvikDocument third = titled("third", 2);
  third.push_value(kScore, OwnedValue::from_f64(-0.25));
  third.push_value(kDelta, OwnedValue::from_i64(7));
  third.push_value(kFlag, OwnedValue::from_bool(false));
  third.push_value(kBlob, OwnedValue::from_bytes({'z'}));
  third.push_value(kLabel, OwnedValue::from("ant"));
  third.push_value(kAttrs, attrs(4, std::nullopt));
  // The middle document is empty; every column below must still hold a row for it, which reads as
  // an empty string.
  auto [segment, opstamps] = fixture.write({std::move(first), SarvikDocument(), std::move(third)});
  auto reader = SegmentReader::open(segment);
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  // Three rows: the empty document counts as a row.
  EXPECT_EQ(reader->fast_fields().columnar().row_count(), 3U);

  struct Case {
    const char* name;
    ColumnType type;
    std::vector<std::string> values;
  };
  const std::string facet = Facet::from_text("/a/b")->encoded_str();
  // Multiple values in one row read as a comma-joined list: "5,9" is the rank from titled followed
  // by the pushed 9.
  const Case cases[] = {
      {"rank", ColumnType::U64, {"5,9", "", "2"}},
      {"score", ColumnType::F64, {"1.5", "", "-0.25"}},
      {"delta", ColumnType::I64, {"-3", "", "7"}},
      {"flag", ColumnType::Bool, {"true", "", "false"}},
      {"addr", ColumnType::IpAddr, {common::Ipv6Addr::from_ipv4_mapped(1, 2, 3, 4).to_string(), "", ""}},
      {"blob", ColumnType::Bytes, {"ab", "", "z"}},
      {"label", ColumnType::Str, {"Big Cat", "", "ant"}},
      {"when", ColumnType::DateTime, {"1000000000", "", ""}},  // the field's precision: seconds
      {"category", ColumnType::Str, {facet, "", ""}},
      {"attrs.size", ColumnType::I64, {"3", "", "4"}},  // JSON numbers: type from the values
      {"attrs.color", ColumnType::Str, {"red", "", ""}},
  };
  // fast_values reads the named column as the given type and renders one string per row.
  for (const Case& c : cases) EXPECT_EQ(fast_values(*reader, c.name, c.type), c.values) << c.name;
}

// Each refused document is left out as a whole: no doc id, no postings, no stored data and no fast
// values.
TEST(SegmentWriter, WrongKindRefusesTheWholeDocument) {
  SegmentFixture fixture;
  Segment segment = fixture.index().new_segment();
  auto writer = SegmentWriter::for_segment(kTestBudget, segment);
  ASSERT_TRUE(writer.has_value());

  SarvikDocument bad = titled("recorded nowhere", 1);
  bad.push_value(kRank, OwnedValue::from("seven"));
  // The title is valid but the rank is text, and one bad value refuses the whole document.
  auto refused = writer->add_document(AddOperation{5, bad});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), "Schema error: 'Expected a U64 for field \"rank\"'");

  SarvikDocument not_object;
  not_object.push_value(kAttrs, OwnedValue::from_u64(3));
  // A non-object value in the JSON field fails too.
  EXPECT_EQ(writer->add_document(AddOperation{6, not_object}).error().to_string(),
            "Schema error: 'Expected a Json for field \"attrs\"'");
  SarvikDocument bytes_leaf;
  ObjectMap object;
  object.insert("raw", OwnedValue::from_bytes({1, 2}));
  bytes_leaf.push_value(kAttrs, OwnedValue::from_object(std::move(object)));
  // A bytes leaf inside a JSON object is reported as unimplemented, as a schema error.
  EXPECT_EQ(writer->add_document(AddOperation{7, bytes_leaf}).error().to_string(),
            "Schema error: 'not implemented: Bytes support in dynamic fields is not yet implemented'");

  // A fast u64, i64 or f64 column holds numbers of its own kind only, also
  // inside an array and in a field that is not indexed.
  SarvikDocument foreign_number = titled("recorded nowhere", 1);
  foreign_number.push_value(kScore, OwnedValue::from_u64(2));
  EXPECT_EQ(writer->add_document(AddOperation{9, foreign_number}).error().to_string(),
            "Schema error: 'Expected a F64 for field \"score\"'");
  SarvikDocument foreign_in_array;
  foreign_in_array.push_value(kDelta, OwnedValue::from_array({OwnedValue::from_i64(-1), OwnedValue::from_u64(2)}));
  EXPECT_EQ(writer->add_document(AddOperation{10, foreign_in_array}).error().to_string(),
            "Schema error: 'Expected a I64 for field \"delta\"'");

  // Values of any kind in a text field, or in a field that is not indexed, pass.
  SarvikDocument lenient = titled("kept", 2);
  lenient.push_value(kTitle, OwnedValue::from_u64(9));
  lenient.push_value(kNote, OwnedValue::from_u64(9));
  lenient.push_value(kScore, OwnedValue::from("not a number"));  // recorded by its own kind
  lenient.push_value(kDelta, OwnedValue::from_array({OwnedValue::from_i64(-1), OwnedValue::from_i64(4)}));
  ASSERT_TRUE(writer->add_document(AddOperation{8, lenient}).has_value());
  // Only the lenient document received a doc id; the four refusals did not advance max_doc.
  EXPECT_EQ(writer->max_doc(), 1U);

  auto opstamps = std::move(*writer).finalize();
  ASSERT_TRUE(opstamps.has_value()) << opstamps.error().to_string();
  // The finalized opstamps list only the accepted operation, 8.
  EXPECT_EQ(*opstamps, (std::vector<Opstamp>{8}));
  // The writer was driven directly, so the segment's doc count has to be set to 1 by hand before
  // it can be read.
  auto reader = SegmentReader::open(segment.with_max_doc(1));
  ASSERT_TRUE(reader.has_value());
  EXPECT_TRUE(postings_of(*reader, kTitle, "recorded").empty());
  EXPECT_EQ(stored_titles(*reader), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(reader->get_fieldnorms_reader(kTitle)->fieldnorm(0), 1U);  // the u64 value is no token
  // Nothing of the refused documents reached the columns.
  EXPECT_EQ(fast_values(*reader, "rank", ColumnType::U64), (std::vector<std::string>{"2"}));
  EXPECT_EQ(fast_values(*reader, "delta", ColumnType::I64), (std::vector<std::string>{"-1,4"}));
  // The text pushed into score lands in a Str column under the same name, so the F64 column of
  // that row stays empty.
  EXPECT_EQ(fast_values(*reader, "score", ColumnType::F64), (std::vector<std::string>{""}));
  EXPECT_EQ(fast_values(*reader, "score", ColumnType::Str), (std::vector<std::string>{"not a number"}));
}

TEST(SegmentWriter, MemoryUsageCountsPagesBucketsAndBuffers) {
  SegmentFixture fixture;
  // A budget of 15'000'000 gives 524'288 buckets, per the term-table cases above.
  auto writer = SegmentWriter::for_segment(15'000'000, fixture.index().new_segment());
  ASSERT_TRUE(writer.has_value());
  // Two 1 MiB arena pages, 524,288 buckets of 8 bytes and the fast fields
  // writer's columns (seven arenas of one page to start with) before anything else.
  const std::size_t fast = writer->fast_field_writers().mem_usage();
  EXPECT_GE(fast, 7U * 1'048'576);
  // Without the fast part, the floor is 2 × 1,048,576 + 8 × 524,288 = 2,097,152 + 4,194,304 =
  // 6,291,456 bytes.
  const std::size_t floor = 2 * 1'048'576 + 8 * 524'288 + fast;
  const std::size_t empty = writer->mem_usage();
  EXPECT_GE(empty, floor);
  EXPECT_LT(empty, floor + 100'000);
  // 200 small documents must raise the reported usage above the empty writer's figure.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(writer->add_document({0, titled("some words here", 1)}).has_value());
  EXPECT_GT(writer->mem_usage(), empty);
  // Many distinct fast texts grow the columns' dictionaries: counted too.
  const std::size_t before_labels = writer->mem_usage();
  const std::size_t fast_before = writer->fast_field_writers().mem_usage();
  for (int i = 0; i < 20'000; ++i) {
    SarvikDocument doc;
    doc.push_value(kLabel, OwnedValue::from("label number " + std::to_string(i)));
    ASSERT_TRUE(writer->add_document({0, std::move(doc)}).has_value());
  }
  const std::size_t fast_growth = writer->fast_field_writers().mem_usage() - fast_before;
  EXPECT_GT(fast_growth, 0U);
  // mem_usage must include the growth of the fast field writers, so the total grows at least as
  // much as they do.
  EXPECT_GE(writer->mem_usage() - before_labels, fast_growth);
}

TEST(SegmentWriter, SortedSegmentRewritesTheStoreAndReordersOpstamps) {
  for (const Order order : {Order::Asc, Order::Desc}) {
    IndexSettings settings = sorted_by_rank(order);
    // Compression runs on the calling thread here, which the store checks below rely on.
    settings.docstore_compress_dedicated_thread = false;
    SegmentFixture fixture(settings);
    SarvikDocument no_rank;
    no_rank.push_value(kTitle, OwnedValue::from("none"));
    auto [segment, opstamps] =
        fixture.write({titled("c", 30), titled("a", 10), no_rank, titled("b", 10), titled("d", 40)});
    // Keys: 30, 10, 0 (no value), 10, 40; equal keys keep their order both ways.
    const std::vector<Opstamp> asc{12, 11, 13, 10, 14};
    const std::vector<Opstamp> desc{14, 10, 11, 13, 12};
    // Ascending: none(12), a(11), b(13), c(10), d(14); descending: d(14), c(10), a(11), b(13),
    // none(12).
    EXPECT_EQ(opstamps, order == Order::Asc ? asc : desc);

    auto reader = SegmentReader::open(segment);
    ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
    const std::vector<std::string> asc_titles{"none", "a", "b", "c", "d"};
    const std::vector<std::string> desc_titles{"d", "c", "a", "b", "none"};
    EXPECT_EQ(stored_titles(*reader), order == Order::Asc ? asc_titles : desc_titles);
    // Postings and field norms follow the new numbering.
    const DocId c_doc = order == Order::Asc ? 3 : 1;
    EXPECT_EQ(postings_of(*reader, kTitle, "c"), (std::vector<Posting>{{c_doc, 1, {0}}}));
    // So do the fast fields.
    const std::vector<std::string> asc_ranks{"", "10", "10", "30", "40"};
    const std::vector<std::string> desc_ranks{"40", "30", "10", "10", ""};
    EXPECT_EQ(fast_values(*reader, "rank", ColumnType::U64), order == Order::Asc ? asc_ranks : desc_ranks);

    // The temporary store was written uncompressed in 16,000-byte blocks; the
    // final one with the index's settings.
    auto temp = segment.open_read(SegmentFileKind::TempDocStoreFile);
    ASSERT_TRUE(temp.has_value());
    auto temp_store = StoreReader::open(*temp, 0);
    ASSERT_TRUE(temp_store.has_value());
    // The temporary store written during indexing is uncompressed, while the final store uses Lz4.
    EXPECT_EQ(temp_store->decompressor().compressor(), Compressor::None);
    auto final_store = reader->store_reader(0);
    ASSERT_TRUE(final_store.has_value());
    EXPECT_EQ(final_store->decompressor().compressor(), Compressor::Lz4);
    // The stored bytes are moved unchanged.
    for (DocId new_doc = 0; new_doc < 5; ++new_doc) {
      // New-to-old maps from the opstamp orders above: ascending new 0 is old 2 (none), descending
      // new 0 is old 4 (d).
      const DocId old_doc = order == Order::Asc ? std::vector<DocId>{2, 1, 3, 0, 4}[new_doc]
                                                : std::vector<DocId>{4, 0, 1, 3, 2}[new_doc];
      auto before = temp_store->get_document_bytes(old_doc);
      auto after = final_store->get_document_bytes(new_doc);
      ASSERT_TRUE(before.has_value() && after.has_value());
      EXPECT_TRUE(std::ranges::equal(before->as_slice(), after->as_slice())) << new_doc;
    }
  }
}

// A mapping is built from a writer holding one document; only a field with numeric fast values is
// accepted.
TEST(SegmentWriter, SortFieldsThatCannotOrderAreRefused) {
  SegmentFixture fixture(sorted_by_rank(Order::Asc));
  auto writer = SegmentWriter::for_segment(kTestBudget, fixture.index().new_segment());
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(writer->add_document({1, titled("x", 1)}).has_value());

  // An unknown field name is reported with the name quoted.
  auto missing = get_doc_id_mapping_from_field(IndexSortByField{.field = "nope"}, *writer);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "An invalid argument was passed: 'field to sort index by not found: \"nope\"'");
  // A field without numeric fast values would leave documents out of the order.
  for (const char* name : {"title", "label", "flag", "category"}) {
    auto refused = get_doc_id_mapping_from_field(IndexSortByField{.field = name}, *writer);
    ASSERT_FALSE(refused.has_value()) << name;
    EXPECT_EQ(refused.error().kind(), SarvikError::Kind::InvalidArgument) << name;
  }
  auto mapping = get_doc_id_mapping_from_field(IndexSortByField{.field = "rank"}, *writer);
  ASSERT_TRUE(mapping.has_value());
  // The rank mapping covers the single document written.
  EXPECT_EQ(mapping->num_new_doc_ids(), 1U);
}

}  // namespace
}  // namespace sarvik
