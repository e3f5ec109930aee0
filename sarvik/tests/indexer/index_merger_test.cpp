/*
 * Tests for IndexMerger that build small segments through SegmentFixture, merge them with the
 * write_merged and merge helpers, then reopen the result and check stored titles, postings, field
 * norms, fast columns and token counts. Deletes reach the inputs in three ways: a DeleteQueue
 * applied with advance_deletes, a hand-written ".del" file, or custom alive sets passed to the
 * merger. Other tests check that a merge is refused or fails: a stop flag, alive sets that do not
 * fit, a sort field with no column, or a damaged term dictionary. The last two drive real
 * background merges through IndexWriter by committing eight one-document segments.
 */
#include "sarvik/indexer/index_merger.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "indexer/delete_target_util.hpp"
#include "indexer/index_writer_test_util.hpp"
#include "sarvik/columnar/writer/columnar_writer.hpp"
#include "sarvik/directory/composite_file.hpp"
#include "sarvik/fst/builder.hpp"
#include "sarvik/indexer/apply_deletes.hpp"
#include "sarvik/indexer/index_writer.hpp"

namespace sarvik {
namespace {

using columnar::ColumnType;
using testing::alive_set;
using testing::deleting;
using testing::fast_values;
using testing::full_scan;
using testing::kAddr;
using testing::kAttrs;
using testing::kBlob;
using testing::kCategory;
using testing::kDelta;
using testing::kFlag;
using testing::kLabel;
using testing::kRank;
using testing::kScore;
using testing::kTitle;
using testing::kWhen;
using testing::Posting;
using testing::postings_of;
using testing::SegmentFixture;
using testing::stored_titles;
using testing::titled;
using testing::TitleRank;

// Writes what `merger` merges into a new segment of the fixture's index and
// opens it.
Result<SegmentReader> write_merged(const SegmentFixture& fixture, Result<IndexMerger> merger) {
  // The merger arrives as a Result, so an error from opening it passes through unchanged, and each
  // later step returns early on its own error.
  if (!merger) return std::unexpected(std::move(merger.error()));
  // The output goes into a fresh segment of the same index, so the fixture's directory and schema
  // also serve for reading it back.
  Segment merged = fixture.index().new_segment();
  auto serializer = SegmentSerializer::for_segment(merged, true);
  if (!serializer) return std::unexpected(std::move(serializer.error()));
  // Both the merger and the serializer are moved into write, which consumes them and returns the
  // number of documents written.
  auto num_docs = std::move(*merger).write(std::move(*serializer));
  if (!num_docs) return std::unexpected(std::move(num_docs.error()));
  // The written count becomes the segment's max_doc before opening, so the reader covers exactly
  // the merged documents.
  return SegmentReader::open(merged.with_max_doc(*num_docs));
}

// Merges `segments` into a new segment of the fixture's index and opens it.
Result<SegmentReader> merge(const SegmentFixture& fixture, std::vector<Segment> segments) {
  // The index's own settings are passed, so a fixture built with a sort field gets a sorted merge.
  return write_merged(fixture,
                      IndexMerger::open(fixture.index().schema(), fixture.index().settings(), std::move(segments)));
}

// With no sort setting, the second segment's documents follow the first's: "red red dog" becomes
// doc 2.
TEST(IndexMergerTest, StacksSegmentsInOrder) {
  SegmentFixture fixture;
  auto [first, first_stamps] = fixture.write({titled("red fox", 1), titled("blue fox", 2)});
  auto [second, second_stamps] = fixture.write({titled("red red dog", 3)});
  auto reader = merge(fixture, {first, second});
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  EXPECT_EQ(reader->max_doc(), 3U);
  EXPECT_EQ(stored_titles(*reader), (std::vector<std::string>{"red fox", "blue fox", "red red dog"}));
  // Each Posting reads as document, term frequency and positions, as the data here shows: "red"
  // occurs twice in doc 2, at positions 0 and 1.
  EXPECT_EQ(postings_of(*reader, kTitle, "red"), (std::vector<Posting>{{0, 1, {0}}, {2, 2, {0, 1}}}));
  EXPECT_EQ(postings_of(*reader, kTitle, "fox"), (std::vector<Posting>{{0, 1, {1}}, {1, 1, {1}}}));
  auto norms = reader->get_fieldnorms_reader(kTitle);
  ASSERT_TRUE(norms.has_value());
  // Field norms count title tokens: "red fox" has 2 and "red red dog" has 3.
  EXPECT_EQ(norms->fieldnorm(0), 2U);
  EXPECT_EQ(norms->fieldnorm(2), 3U);
  auto inverted = reader->inverted_index(kTitle);
  ASSERT_TRUE(inverted.has_value());
  // The total is the sum over all three documents: 2 + 2 + 3 = 7.
  EXPECT_EQ((*inverted)->total_num_tokens(), 7U);
}

TEST(IndexMergerTest, GivesUpOnceItsStopFlagIsSet) {
  SegmentFixture fixture;
  auto [first, first_stamps] = fixture.write({titled("red fox", 1)});
  auto [second, second_stamps] = fixture.write({titled("blue dog", 2)});
  // The flag is already set before write runs, so the merge stops at the first point where it
  // checks the flag, and no documents come out.
  const std::atomic<bool> stop{true};
  auto merger = IndexMerger::open(fixture.index().schema(), fixture.index().settings(), {first, second});
  ASSERT_TRUE(merger.has_value()) << merger.error().to_string();
  auto serializer = SegmentSerializer::for_segment(fixture.index().new_segment(), true);
  ASSERT_TRUE(serializer.has_value());
  // Opening the merger succeeds even though stop is set; only write receives the flag and fails.
  auto num_docs = std::move(*merger).write(std::move(*serializer), &stop);
  ASSERT_FALSE(num_docs.has_value());
  EXPECT_EQ(num_docs.error().to_string(), "System error.'Segment updater killed'");
}

// `segment` with a ".del" file (opstamp 9) that deletes `deleted`.
Segment with_delete_file(const Segment& segment, const std::vector<DocId>& deleted) {
  // The meta records how many documents are deleted and the delete opstamp 9, before any file is
  // written for it.
  const Segment updated = segment.with_meta(
      segment.meta().with_delete_meta(static_cast<std::uint32_t>(deleted.size()), 9));
  // The bit set starts full, with every document alive, and each listed document is removed, so
  // the file marks the alive documents.
  common::BitSet bits = common::BitSet::with_max_value_and_full(segment.meta().max_doc());
  for (const DocId doc : deleted) bits.remove(doc);
  auto file = updated.open_write(SegmentFileKind::DeleteBitSetFile);
  EXPECT_TRUE(file.has_value());
  // If the file cannot be opened, the EXPECT above already records the failure, and the updated
  // segment is returned without a ".del" file.
  if (!file) return updated;
  EXPECT_TRUE(bits.serialize(*file).has_value());
  EXPECT_TRUE(common::terminate(std::move(*file)).has_value());
  return updated;
}

// Custom alive sets drop documents the segments still hold, on top of their
// ".del" files; a segment whose meta counts no alive document is skipped
// (never opened: this one has no ".del" file to open), whatever its set.
TEST(IndexMergerTest, CustomAliveSetsKeepExactlyTheirAliveDocuments) {
  // Traced outcome: plain keeps a0 and a2, with_file keeps b1, uncut keeps c0, and all_deleted and
  // emptied give nothing, so 4 documents remain.
  SegmentFixture fixture;
  auto [plain, plain_stamps] = fixture.write({titled("a0 red", 1), titled("a1 blue", 2), titled("a2 red", 3),
                                              titled("a3 green", 4)});
  auto [deleting, deleting_stamps] = fixture.write({titled("b0 blue", 5), titled("b1 red", 6), titled("b2 red", 7)});
  auto [uncut, uncut_stamps] = fixture.write({titled("c0 green", 8)});
  auto [gone, gone_stamps] = fixture.write({titled("d0 gone", 9), titled("d1 gone", 10)});
  auto [emptied, emptied_stamps] = fixture.write({titled("e0 void", 11)});
  // Only doc 2 ("b2 red") is deleted in this segment's ".del" file.
  const Segment with_file = with_delete_file(deleting, {2});
  // The meta claims both documents are deleted, but no file is written, so the merge can only
  // succeed if it never opens this segment.
  const Segment all_deleted = gone.with_meta(gone.meta().with_delete_meta(2, 9));

  std::vector<std::optional<AliveBitSet>> sets;
  // alive_set's second argument lists the documents removed from the set, as the traced result
  // shows: a1 and a3 go and a0 and a2 stay.
  sets.emplace_back(alive_set(4, {1, 3}));  // "blue" and "green" leave with a1, a3
  sets.emplace_back(alive_set(3, {0}));     // with the file's {2}: only b1 stays
  sets.emplace_back(std::nullopt);
  sets.emplace_back(alive_set(2, {}));      // skipped all the same
  sets.emplace_back(alive_set(1, {0}));     // opened, but gives no document
  auto reader = write_merged(
      fixture, IndexMerger::open_with_custom_alive_set(fixture.index().schema(), fixture.index().settings(),
                                                       {plain, with_file, uncut, all_deleted, emptied},
                                                       std::move(sets)));
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  // max_doc 4 with no deletes shows that the dropped documents are left out, not carried over as
  // deleted.
  EXPECT_EQ(reader->max_doc(), 4U);
  EXPECT_FALSE(reader->has_deletes());
  EXPECT_EQ(stored_titles(*reader), (std::vector<std::string>{"a0 red", "a2 red", "b1 red", "c0 green"}));
  // The ranks 1, 3, 6 and 8 are the second arguments to titled for a0, a2, b1 and c0.
  EXPECT_EQ(fast_values(*reader, "rank", ColumnType::U64), (std::vector<std::string>{"1", "3", "6", "8"}));
  // Each surviving "red" sits at position 1 after its title's first word, in new docs 0, 1 and 2.
  EXPECT_EQ(postings_of(*reader, kTitle, "red"),
            (std::vector<Posting>{{0, 1, {1}}, {1, 1, {1}}, {2, 1, {1}}}));
  EXPECT_EQ(postings_of(*reader, kTitle, "green"), (std::vector<Posting>{{3, 1, {1}}}));
  auto inverted = reader->inverted_index(kTitle);
  ASSERT_TRUE(inverted.has_value());
  // A term whose every holder was dropped leaves the dictionary entirely; "blue" was in a1 and b0,
  // and both were removed.
  for (const std::string_view dropped : {"blue", "a1", "b2", "gone", "void"}) {
    EXPECT_FALSE((*inverted)->terms().term_ord(dropped).has_value()) << dropped;
  }

  // `open` is the same merge with no custom set: every alive document stays.
  auto plain_reader = merge(fixture, {plain, with_file, uncut, all_deleted, emptied});
  // Without custom sets the count is 4 + 2 + 1 + 0 + 1 = 8: only the ".del" file and the
  // all-deleted meta remove documents.
  ASSERT_TRUE(plain_reader.has_value()) << plain_reader.error().to_string();
  EXPECT_EQ(plain_reader->max_doc(), 8U);
}

// The sets must match the segments: one per segment, each over its
// documents, also a segment that the merge skips for having no alive document.
TEST(IndexMergerTest, CustomAliveSetsThatDoNotFitTheSegmentsAreRefused) {
  SegmentFixture fixture;
  auto [first, first_stamps] = fixture.write({titled("a", 1), titled("b", 2)});
  auto [second, second_stamps] = fixture.write({titled("c", 3)});
  auto [third, third_stamps] = fixture.write({titled("d", 4), titled("e", 5)});
  // Its meta counts both documents as deleted, so the merge skips this segment, yet it still needs
  // a set of the right size or none.
  const Segment all_deleted = third.with_meta(third.meta().with_delete_meta(2, 9));
  // The set of each segment by its document count: -1 for none.
  struct Case {
    const char* name;
    std::vector<int> sizes;
    bool fits;
  };
  // Each entry of sizes gives a set over that many documents, and -1 means std::nullopt; a set
  // must match its segment's max_doc, even for the skipped third segment.
  const std::vector<Case> cases{
      {"sets that fit", {2, 1, 2}, true},
      {"no sets", {-1, -1, -1}, true},
      {"too few sets", {2, 1}, false},
      {"too many sets", {2, 1, 2, -1}, false},
      {"a larger set for a read segment", {-1, 2, -1}, false},
      {"a smaller set for a read segment", {1, -1, -1}, false},
      {"a larger set for a skipped segment", {-1, -1, 3}, false},
      {"a smaller set for a skipped segment", {2, 1, 1}, false},
      {"an empty set for a skipped segment", {-1, -1, 0}, false},
  };
  // Every case builds its sets afresh, because open_with_custom_alive_set takes them by move.
  for (const Case& c : cases) {
    std::vector<std::optional<AliveBitSet>> sets;
    for (const int size : c.sizes) {
      if (size < 0) {
        sets.emplace_back(std::nullopt);
      } else {
        sets.emplace_back(alive_set(static_cast<std::uint32_t>(size), {}));
      }
    }
    auto merger = IndexMerger::open_with_custom_alive_set(fixture.index().schema(), fixture.index().settings(),
                                                          {first, second, all_deleted}, std::move(sets));
    if (c.fits) {
      EXPECT_TRUE(merger.has_value()) << c.name << ": " << merger.error().to_string();
    } else if (merger.has_value()) {
      ADD_FAILURE() << c.name << ": accepted";
    } else {
      EXPECT_EQ(merger.error().kind(), SarvikError::Kind::InvalidArgument)
          << c.name << ": " << merger.error().to_string();
    }
  }
}

TEST(IndexMergerTest, DeletedDocumentsDisappearEverywhere) {
  SegmentFixture fixture;
  // Doc 1, "lonely word", is the document the queued delete removes.
  auto [first, first_stamps] = fixture.write({titled("red fox", 1), titled("lonely word", 2), titled("blue", 3)});
  auto [second, second_stamps] = fixture.write({titled("red dog", 4)});
  auto [gone, gone_stamps] = fixture.write({titled("vanished", 5)});
  DeleteQueue queue;
  SegmentEntry first_entry(first.meta(), queue.cursor(), std::nullopt);
  SegmentEntry gone_entry(gone.meta(), queue.cursor(), std::nullopt);
  // ListedDeleteTarget selects doc 1 in every segment it runs on; here only first's entry has it
  // applied.
  queue.push({50, deleting({1})});
  // Applying deletes up to opstamp 50 runs the target on first and records one deleted document in
  // first_entry's meta.
  ASSERT_TRUE(advance_deletes(first, first_entry, 50).has_value());
  EXPECT_EQ(first_entry.meta().num_deleted_docs(), 1U);
  // A segment whose every document is deleted is left out.
  SegmentMeta all_gone = gone.meta().with_delete_meta(1, 50);

  // first keeps 2 alive documents and second keeps 1; gone's meta marks its only document deleted,
  // so 3 documents come out.
  auto reader = merge(fixture, {first.with_meta(first_entry.meta()), second, gone.with_meta(all_gone)});
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  EXPECT_EQ(reader->max_doc(), 3U);
  EXPECT_FALSE(reader->has_deletes());
  EXPECT_EQ(stored_titles(*reader), (std::vector<std::string>{"red fox", "blue", "red dog"}));
  // After renumbering, "red fox" is doc 0 and "red dog" is doc 2.
  EXPECT_EQ(postings_of(*reader, kTitle, "red"), (std::vector<Posting>{{0, 1, {0}}, {2, 1, {0}}}));
  EXPECT_TRUE(postings_of(*reader, kTitle, "lonely").empty());
  auto inverted = reader->inverted_index(kTitle);
  ASSERT_TRUE(inverted.has_value());
  EXPECT_FALSE((*inverted)->terms().term_ord(std::string_view("lonely")).has_value());
  auto norms = reader->get_fieldnorms_reader(kTitle);
  ASSERT_TRUE(norms.has_value());
  // Doc 1 of the merge is "blue", a one-token title.
  EXPECT_EQ(norms->fieldnorm(1), 1U);
  // The estimated token count leaves the deleted document's 2 tokens out.
  EXPECT_EQ((*inverted)->total_num_tokens(), 5U);
}

// A document of number `i` with values in every fast field; some fields are
// left out or given twice so that columns are optional and multivalued.
SarvikDocument rich_document(std::uint64_t i, std::uint64_t rank) {
  SarvikDocument doc = titled("doc" + std::to_string(i), rank);
  // Every third document holds two rank values, which makes the rank column multivalued;
  // first_ranks reads only the first value.
  if (i % 3 == 0) doc.push_value(kRank, OwnedValue::from_u64(rank + 100));
  doc.push_value(kScore, OwnedValue::from_f64(static_cast<double>(i) / 4 - 2));
  if (i % 2 == 0) doc.push_value(kDelta, OwnedValue::from_i64(-static_cast<std::int64_t>(i)));
  doc.push_value(kFlag, OwnedValue::from_bool(i % 3 == 1));
  // Every fourth document (i % 4 == 3) has no address, which makes that column optional.
  if (i % 4 != 3) {
    doc.push_value(kAddr, OwnedValue::from_ip_addr(common::Ipv6Addr::from_ipv4_mapped(10, 0, 0, static_cast<std::uint8_t>(i))));
  }
  doc.push_value(kBlob, OwnedValue::from_bytes({static_cast<std::uint8_t>('a' + i % 5)}));
  doc.push_value(kLabel, OwnedValue::from("label " + std::to_string(i % 7)));
  doc.push_value(kWhen, OwnedValue::from_date(common::DateTime::from_timestamp_nanos(static_cast<std::int64_t>(i) * 1'000'000'000)));
  doc.push_value(kCategory, OwnedValue::from_facet(*Facet::from_text(i % 2 == 0 ? "/even" : "/odd")));
  ObjectMap attrs;
  attrs.insert("size", OwnedValue::from_u64(i * 10));
  // Appended rather than "c" + text: g++ 12 Release warns (-Wrestrict) on the latter.
  std::string color = "c";
  color += std::to_string(i);
  if (i % 5 == 0) attrs.insert("color", OwnedValue::from(color));
  doc.push_value(kAttrs, OwnedValue::from_object(std::move(attrs)));
  return doc;
}

// Every alive document's stored title beside its values in every fast
// column, sorted: what a merge must keep.
std::vector<std::vector<std::string>> fast_scan(const std::vector<SegmentReader>& readers) {
  // Each entry names a column and the type it is read as; the JSON attributes appear under their
  // dotted paths.
  const std::pair<const char*, ColumnType> columns[] = {
      {"rank", ColumnType::U64},     {"score", ColumnType::F64},       {"delta", ColumnType::I64},
      {"flag", ColumnType::Bool},    {"addr", ColumnType::IpAddr},     {"blob", ColumnType::Bytes},
      {"label", ColumnType::Str},    {"when", ColumnType::DateTime},   {"category", ColumnType::Str},
      {"attrs.size", ColumnType::I64}, {"attrs.color", ColumnType::Str}};
  std::vector<std::vector<std::string>> rows;
  // Whole columns are read per segment, then one row is built for each alive document, so deleted
  // documents never appear in the result.
  for (const SegmentReader& reader : readers) {
    std::vector<std::vector<std::string>> per_column;
    // A JSON path that no document of a segment holds has no column there.
    for (const auto& [name, type] : columns) per_column.push_back(fast_values(reader, name, type));
    const std::vector<std::string> titles = stored_titles(reader);
    DocIdsAlive alive = reader.doc_ids_alive();
    for (auto doc = alive.next(); doc; doc = alive.next()) {
      std::vector<std::string> row{titles[*doc]};
      // A document past the end of a column's values gets an empty cell, so rows from segments
      // that lack a column still line up.
      for (const auto& values : per_column) row.push_back(*doc < values.size() ? values[*doc] : "");
      rows.push_back(std::move(row));
    }
  }
  // Sorting makes the result independent of document order, so an unsorted input and a sorted
  // merge compare equal.
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<SegmentReader> open_all(const std::vector<Segment>& segments) {
  std::vector<SegmentReader> readers;
  for (const Segment& segment : segments) {
    auto reader = SegmentReader::open(segment);
    // A segment that fails to open is recorded as a test failure and left out, so the result can
    // be shorter than segments.
    EXPECT_TRUE(reader.has_value()) << reader.error().to_string();
    if (reader) readers.push_back(std::move(*reader));
  }
  return readers;
}

// The first rank of every document of `reader`, in `DocId` order.
std::vector<std::uint64_t> first_ranks(const SegmentReader& reader) {
  std::vector<std::uint64_t> ranks;
  for (const std::string& values : fast_values(reader, "rank", ColumnType::U64)) {
    // Values are comma-joined, so a list such as "5,105" yields 5 and an empty entry yields 0.
    ranks.push_back(values.empty() ? 0 : std::stoull(values.substr(0, values.find(','))));
  }
  return ranks;
}

// Merges with deletes, unsorted and sorted both ways: every live document
// keeps its stored fields and all its fast values, and a sorted index stays
// sorted, postings and field norms following the documents.
TEST(IndexMergerTest, MergesKeepEveryLiveDocumentsFastValues) {
  // The same check runs on an unsorted index, then sorted by rank ascending and descending.
  for (const std::optional<Order> order : {std::optional<Order>(), std::optional(Order::Asc), std::optional(Order::Desc)}) {
    IndexSettings settings;
    if (order) settings.sort_by_field = IndexSortByField{.field = "rank", .order = *order};
    SegmentFixture fixture(settings);
    // Overlapping rank ranges, so that a sorted merge interleaves the segments.
    std::vector<Segment> segments;
    // i counts across segments, so documents get numbers 0 to 11 and unique titles "doc0" to
    // "doc11".
    std::uint64_t i = 0;
    for (const std::vector<std::uint64_t>& ranks :
         {std::vector<std::uint64_t>{5, 1, 9, 3, 7, 3}, std::vector<std::uint64_t>{2, 8, 4, 6}, std::vector<std::uint64_t>{3, 10}}) {
      std::vector<SarvikDocument> docs;
      for (const std::uint64_t rank : ranks) docs.push_back(rich_document(i++, rank));
      segments.push_back(fixture.write(std::move(docs)).first);
    }
    // Deletes in two segments (doc 1 and 4 of the first, doc 2 of the second).
    DeleteQueue first_queue;
    // The queues are separate because ListedDeleteTarget selects the same document numbers in
    // every segment it runs on.
    DeleteQueue second_queue;
    SegmentEntry first_entry(segments[0].meta(), first_queue.cursor(), std::nullopt);
    SegmentEntry second_entry(segments[1].meta(), second_queue.cursor(), std::nullopt);
    first_queue.push({50, deleting({1, 4})});
    second_queue.push({60, deleting({2})});
    // Advancing to 60 covers the only operation in each queue: opstamp 50 for the first and 60 for
    // the second.
    ASSERT_TRUE(advance_deletes(segments[0], first_entry, 60).has_value());
    ASSERT_TRUE(advance_deletes(segments[1], second_entry, 60).has_value());
    const std::vector<Segment> inputs{segments[0].with_meta(first_entry.meta()),
                                      segments[1].with_meta(second_entry.meta()), segments[2]};
    ASSERT_EQ(inputs[0].meta().num_deleted_docs() + inputs[1].meta().num_deleted_docs(), 3U);

    // The expected rows come from the inputs with their deletes applied, taken before the merge.
    const auto before = fast_scan(open_all(inputs));
    auto reader = merge(fixture, inputs);
    ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
    // 12 documents minus 3 deleted leaves 9.
    EXPECT_EQ(reader->max_doc(), 9U);
    EXPECT_EQ(fast_scan({*reader}), before);

    // Equal ranks such as the three 3s are allowed by both sort checks, since is_sorted accepts
    // ties.
    const std::vector<std::uint64_t> ranks = first_ranks(*reader);
    if (order == Order::Asc) {
      EXPECT_TRUE(std::ranges::is_sorted(ranks)) << ::testing::PrintToString(ranks);
    } else if (order == Order::Desc) {
      EXPECT_TRUE(std::ranges::is_sorted(ranks, std::greater<>())) << ::testing::PrintToString(ranks);
    }
    // Each document's postings and field norm moved with it.
    const std::vector<std::string> titles = stored_titles(*reader);
    // Each title is a single unique token, so its postings are exactly the document it landed in,
    // at frequency 1 and position 0.
    for (DocId doc = 0; doc < reader->max_doc(); ++doc) {
      EXPECT_EQ(postings_of(*reader, kTitle, titles[doc]), (std::vector<Posting>{{doc, 1, {0}}})) << titles[doc];
      EXPECT_EQ(reader->get_fieldnorms_reader(kTitle)->fieldnorm(doc), 1U);
    }
  }
}

TEST(IndexMergerTest, SortedSegmentsWithDisjointRangesAreConcatenated) {
  IndexSettings settings;
  settings.sort_by_field = IndexSortByField{.field = "rank", .order = Order::Asc};
  SegmentFixture fixture(settings);
  // high holds ranks 7 and 9, and low, written after it, holds 1 and 5.
  auto [high, high_stamps] = fixture.write({titled("c", 7), titled("d", 9)});
  auto [low, low_stamps] = fixture.write({titled("a", 1), titled("b", 5)});
  // The readers are ordered by their smallest rank; ranges that only touch
  // (one's largest equal to the other's smallest) are disjoint too.
  auto [tie, tie_stamps] = fixture.write({titled("e", 9), titled("f", 12)});
  // low comes first even though high is listed first, because its smallest rank, 1, is lower.
  auto reader = merge(fixture, {high, low});
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  EXPECT_EQ(stored_titles(*reader), (std::vector<std::string>{"a", "b", "c", "d"}));
  // tie's range 9..12 touches high's 7..9 only at 9; high comes first because 7 < 9.
  auto with_tie = merge(fixture, {tie, high});
  ASSERT_TRUE(with_tie.has_value()) << with_tie.error().to_string();
  EXPECT_EQ(stored_titles(*with_tie), (std::vector<std::string>{"c", "d", "e", "f"}));
  // Both 9s stay and are kept side by side, giving 7, 9, 9, 12.
  EXPECT_EQ(fast_values(*with_tie, "rank", ColumnType::U64), (std::vector<std::string>{"7", "9", "9", "12"}));
}

TEST(IndexMergerTest, SortFieldWithoutColumnsIsRefused) {
  SegmentFixture fixture;
  auto [first, first_stamps] = fixture.write({titled("a", 2)});
  auto [second, second_stamps] = fixture.write({titled("b", 1)});
  // Only the sort setting changes between calls; the fixture itself is unsorted, so its two
  // segments were written without a sort.
  const auto open_sorted_by = [&](const std::string& field) {
    IndexSettings settings;
    settings.sort_by_field = IndexSortByField{.field = field, .order = Order::Asc};
    return IndexMerger::open(fixture.index().schema(), settings, {first, second});
  };
  auto unknown = open_sorted_by("nope");
  ASSERT_FALSE(unknown.has_value());
  // A field that is not in the schema fails with FieldNotFound before any segment is looked at.
  EXPECT_EQ(unknown.error().kind(), SarvikError::Kind::FieldNotFound);
  auto not_fast = open_sorted_by("note");
  ASSERT_FALSE(not_fast.has_value());
  EXPECT_EQ(not_fast.error().to_string(),
            "An invalid argument was passed: 'Field \"note\" is not configured as fast field'");

  // A segment whose ".fast" file holds no column for the field.
  {
    // A columnar file with no columns at all is serialized to take the place of second's
    // fast-field file.
    columnar::ColumnarWriter empty;
    common::VecWriter body;
    ASSERT_TRUE(empty.serialize(1, std::nullopt, body).has_value());
    const auto name = second.relative_path(SegmentFileKind::FastFieldsFile);
    // The old file is removed first, so the new one is written in its place under the same name.
    std::filesystem::remove(fixture.dir() / name);
    auto file = fixture.index().directory().open_write(name);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->write_all(body.bytes()).has_value());
    ASSERT_TRUE(common::terminate(std::move(*file)).has_value());
  }
  // rank is a fast field in the schema, so only the missing column in second makes the open fail,
  // here with a SchemaError.
  auto no_column = open_sorted_by("rank");
  ASSERT_FALSE(no_column.has_value());
  EXPECT_EQ(no_column.error().kind(), SarvikError::Kind::SchemaError);
  EXPECT_EQ(no_column.error().to_string(), "Schema error: 'Fast field not available: '\"rank\"''");
}

// Rewrites the title dictionary of `segment` so that its last key names an
// ordinal past its term-info store: a stream over it stops there.
void damage_last_title_ordinal(const SegmentFixture& fixture, const Segment& segment) {
  // Every field's bytes are copied as they are; only the title entry gets a rebuilt FST in front
  // of its unchanged term-info store and 16-byte tail.
  auto file = segment.open_read(SegmentFileKind::TermDictionaryFile);
  ASSERT_TRUE(file.has_value());
  auto composite = CompositeFile::open(*file);
  ASSERT_TRUE(composite.has_value());
  std::vector<std::pair<Field, std::vector<std::uint8_t>>> entries;
  for (std::uint32_t id = 0; id < fixture.index().schema().num_fields(); ++id) {
    const Field field = Field::from_field_id(id);
    const auto sub = composite->open_read(field);
    if (!sub) continue;
    auto bytes = sub->read_bytes();
    ASSERT_TRUE(bytes.has_value());
    std::vector<std::uint8_t> entry(bytes->as_slice().begin(), bytes->as_slice().end());
    if (field == kTitle) {
      auto dictionary = TermDictionary::open(*sub);
      ASSERT_TRUE(dictionary.has_value());
      // Entry tail: term-info store, its u64 length, u32 version, u32 type.
      const std::size_t tail = 16;
      std::uint64_t store_len = 0;
      // The tail begins with the store's u64 length, copied in host byte order.
      std::memcpy(&store_len, entry.data() + entry.size() - tail, 8);
      // For example, a 300-byte entry with a 100-byte store leaves 300 - 16 - 100 = 184 bytes of
      // FST at the front.
      const std::size_t fst_len = entry.size() - tail - static_cast<std::size_t>(store_len);
      common::VecWriter fst_bytes;
      auto builder = fst::Builder::new_type(fst_bytes, 0);
      ASSERT_TRUE(builder.has_value());
      // The keys are collected from the intact dictionary first, in its sorted order, because an
      // FST builder takes keys in that order.
      auto stream = dictionary->range().into_stream();
      ASSERT_TRUE(stream.has_value());
      std::vector<std::vector<std::uint8_t>> keys;
      while (stream->advance()) keys.emplace_back(stream->key().begin(), stream->key().end());
      ASSERT_GE(keys.size(), 2U);
      for (std::size_t k = 0; k < keys.size(); ++k) {
        // All keys but the last keep their ordinal k; the last gets num_terms, one past the last
        // valid ordinal, so with "blue" and "whale" they map to 0 and 2.
        const std::uint64_t ordinal = k + 1 == keys.size() ? dictionary->num_terms() : k;
        ASSERT_TRUE(builder->insert(keys[k], ordinal).has_value());
      }
      ASSERT_TRUE(std::move(*builder).finish().has_value());
      std::vector<std::uint8_t> damaged = fst_bytes.take();
      // The new FST bytes are followed by the original store and tail, so every ordinal except the
      // last still points to real term info.
      damaged.insert(damaged.end(), entry.begin() + static_cast<std::ptrdiff_t>(fst_len), entry.end());
      entry = std::move(damaged);
    }
    entries.emplace_back(field, std::move(entry));
  }
  const auto name = segment.relative_path(SegmentFileKind::TermDictionaryFile);
  std::filesystem::remove(fixture.dir() / name);
  auto out = fixture.index().directory().open_write(name);
  ASSERT_TRUE(out.has_value());
  // The entries are written back in field-id order, each field in its own section of the composite
  // file.
  CompositeWrite rewritten(std::move(*out));
  for (const auto& [field, entry] : entries) {
    ASSERT_TRUE(rewritten.for_field(field).write_all(common::ByteSpan(entry)).has_value());
  }
  ASSERT_TRUE(std::move(rewritten).close().has_value());
}

TEST(IndexMergerTest, ATermDictionaryStoppingOnDamageFailsTheMerge) {
  SegmentFixture fixture;
  auto [first, first_stamps] = fixture.write({titled("red fox", 1)});
  auto [second, second_stamps] = fixture.write({titled("blue whale", 2)});
  damage_last_title_ordinal(fixture, second);
  // The segment still opens and its other keys still read.
  auto damaged = SegmentReader::open(second);
  ASSERT_TRUE(damaged.has_value()) << damaged.error().to_string();
  // A lookup of "blue" uses ordinal 0 and still works; only the stream over all keys reaches the
  // bad ordinal.
  EXPECT_EQ(postings_of(*damaged, kTitle, "blue"), (std::vector<Posting>{{0, 1, {0}}}));

  // A merge streams every title term, so it reaches "whale" and its out-of-range ordinal and fails
  // with IoError.
  auto reader = merge(fixture, {first, second});
  ASSERT_FALSE(reader.has_value());
  EXPECT_EQ(reader.error().kind(), SarvikError::Kind::IoError) << reader.error().to_string();
}

// Eight committed one-document segments make the default policy merge them;
// the merged segment holds every document and "meta.json" lists it alone.
TEST(IndexMergerTest, EightSegmentsTriggerABackgroundMerge) {
  SegmentFixture fixture;
  auto lock = fixture.index().directory().acquire_lock(INDEX_WRITER_LOCK);
  ASSERT_TRUE(lock.has_value());
  auto writer = IndexWriter::create(fixture.index(), 1, kMemoryBudgetNumBytesMin, std::move(*lock));
  ASSERT_TRUE(writer.has_value());
  std::vector<TitleRank> expected;
  // Each commit makes a segment of one document, so the policy sees a new segment after every add.
  for (std::uint64_t i = 0; i < 8; ++i) {
    const std::string title = "doc number " + std::to_string(i);
    ASSERT_TRUE(writer->add_document(titled(title, i)).has_value());
    expected.emplace_back(title, i);
    ASSERT_TRUE(writer->commit().has_value());
    // After the seventh commit, all seven documents are searchable.
    if (i == 6) {
      EXPECT_EQ(full_scan(fixture.index()).size(), 7U);
    }
  }
  writer->segment_updater().wait_merging_threads();
  // Exactly one merge ran, which folded all eight segments into one.
  EXPECT_EQ(writer->segment_updater().merges_started(), 1U);
  auto metas = fixture.index().searchable_segment_metas();
  ASSERT_TRUE(metas.has_value());
  ASSERT_EQ(metas->size(), 1U);
  EXPECT_EQ((*metas)[0].max_doc(), 8U);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(full_scan(fixture.index()), expected);
  // The merged-away segments' files were collected.
  for (const auto& path : fixture.index().directory().list_managed_files()) {
    EXPECT_TRUE(writer->segment_updater().list_files().contains(path)) << path;
  }
  // The count of managed files equals the merged segment's own file list, which shows the old
  // segments' files were deleted.
  EXPECT_EQ(fixture.index().directory().list_managed_files().size(),
            (*metas)[0].list_files().size() + 0U);  // "meta.json" is not a managed file
}

// The same through the index writer on an index sorted by rank: the
// background merge interleaves the eight segments by rank.
TEST(IndexMergerTest, ASortedIndexStaysSortedThroughABackgroundMerge) {
  IndexSettings settings;
  settings.sort_by_field = IndexSortByField{.field = "rank", .order = Order::Desc};
  SegmentFixture fixture(settings);
  auto lock = fixture.index().directory().acquire_lock(INDEX_WRITER_LOCK);
  ASSERT_TRUE(lock.has_value());
  auto writer = IndexWriter::create(fixture.index(), 1, kMemoryBudgetNumBytesMin, std::move(*lock));
  ASSERT_TRUE(writer.has_value());
  std::vector<TitleRank> expected;
  // The ranks are committed out of order, so only the sorted merge can put them in descending
  // order.
  for (const std::uint64_t rank : {5, 1, 7, 3, 8, 2, 6, 4}) {
    const std::string title = "rank " + std::to_string(rank);
    ASSERT_TRUE(writer->add_document(titled(title, rank)).has_value());
    expected.emplace_back(title, rank);
    ASSERT_TRUE(writer->commit().has_value());
  }
  writer->segment_updater().wait_merging_threads();
  EXPECT_EQ(writer->segment_updater().merges_started(), 1U);
  auto metas = fixture.index().searchable_segment_metas();
  ASSERT_TRUE(metas.has_value());
  ASSERT_EQ(metas->size(), 1U);
  // expected is sorted before the comparison, as in the previous test.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(full_scan(fixture.index()), expected);
  auto reader = SegmentReader::open(fixture.index().segment_for_meta((*metas)[0]));
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  // The merged segment runs from rank 8 down to 1, so its doc 0 is "rank 8".
  EXPECT_EQ(first_ranks(*reader), (std::vector<std::uint64_t>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(stored_titles(*reader)[0], "rank 8");
}

}  // namespace
}  // namespace sarvik
