#include "sarvik/indexer/index_merger.hpp"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "indexer/index_writer_test_util.hpp"
#include "sarvik/indexer/apply_deletes.hpp"
#include "sarvik/indexer/index_writer.hpp"

namespace sarvik {
namespace {

using testing::full_scan;
using testing::kTitle;
using testing::Posting;
using testing::postings_of;
using testing::SegmentFixture;
using testing::stored_titles;
using testing::titled;
using testing::TitleRank;

// Every delete operation matches the documents listed for its opstamp.
class FakeDeletes {
 public:
  explicit FakeDeletes(std::map<Opstamp, std::vector<DocId>> matches) {
    previous_ = set_delete_query_runner(
        [matches = std::move(matches)](const DeleteOperation& operation, const SegmentReader&,
                                       const DocBatchSink& sink) -> Result<void> {
          const auto found = matches.find(operation.opstamp);
          if (found != matches.end()) sink(found->second);
          return {};
        });
  }
  FakeDeletes(const FakeDeletes&) = delete;
  FakeDeletes& operator=(const FakeDeletes&) = delete;
  ~FakeDeletes() { set_delete_query_runner(std::move(previous_)); }

 private:
  DeleteQueryRunner previous_;
};

// Merges `segments` into a new segment of the fixture's index and opens it.
Result<SegmentReader> merge(const SegmentFixture& fixture, std::vector<Segment> segments) {
  auto merger = IndexMerger::open(fixture.index().schema(), fixture.index().settings(), std::move(segments));
  if (!merger) return std::unexpected(std::move(merger.error()));
  Segment merged = fixture.index().new_segment();
  auto serializer = SegmentSerializer::for_segment(merged, true);
  if (!serializer) return std::unexpected(std::move(serializer.error()));
  auto num_docs = std::move(*merger).write(std::move(*serializer));
  if (!num_docs) return std::unexpected(std::move(num_docs.error()));
  return SegmentReader::open(merged.with_max_doc(*num_docs));
}

TEST(IndexMergerTest, StacksSegmentsInOrder) {
  SegmentFixture fixture;
  auto [first, first_stamps] = fixture.write({titled("red fox", 1), titled("blue fox", 2)});
  auto [second, second_stamps] = fixture.write({titled("red red dog", 3)});
  auto reader = merge(fixture, {first, second});
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  EXPECT_EQ(reader->max_doc(), 3U);
  EXPECT_EQ(stored_titles(*reader), (std::vector<std::string>{"red fox", "blue fox", "red red dog"}));
  EXPECT_EQ(postings_of(*reader, kTitle, "red"), (std::vector<Posting>{{0, 1, {0}}, {2, 2, {0, 1}}}));
  EXPECT_EQ(postings_of(*reader, kTitle, "fox"), (std::vector<Posting>{{0, 1, {1}}, {1, 1, {1}}}));
  auto norms = reader->get_fieldnorms_reader(kTitle);
  ASSERT_TRUE(norms.has_value());
  EXPECT_EQ(norms->fieldnorm(0), 2U);
  EXPECT_EQ(norms->fieldnorm(2), 3U);
  auto inverted = reader->inverted_index(kTitle);
  ASSERT_TRUE(inverted.has_value());
  EXPECT_EQ((*inverted)->total_num_tokens(), 7U);
}

TEST(IndexMergerTest, DeletedDocumentsDisappearEverywhere) {
  SegmentFixture fixture;
  auto [first, first_stamps] = fixture.write({titled("red fox", 1), titled("lonely word", 2), titled("blue", 3)});
  auto [second, second_stamps] = fixture.write({titled("red dog", 4)});
  auto [gone, gone_stamps] = fixture.write({titled("vanished", 5)});
  DeleteQueue queue;
  SegmentEntry first_entry(first.meta(), queue.cursor(), std::nullopt);
  SegmentEntry gone_entry(gone.meta(), queue.cursor(), std::nullopt);
  queue.push({50, nullptr});
  FakeDeletes deletes(std::map<Opstamp, std::vector<DocId>>{{50, {1}}});
  ASSERT_TRUE(advance_deletes(first, first_entry, 50).has_value());
  EXPECT_EQ(first_entry.meta().num_deleted_docs(), 1U);
  // A segment whose every document is deleted is left out.
  SegmentMeta all_gone = gone.meta().with_delete_meta(1, 50);

  auto reader = merge(fixture, {first.with_meta(first_entry.meta()), second, gone.with_meta(all_gone)});
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  EXPECT_EQ(reader->max_doc(), 3U);
  EXPECT_FALSE(reader->has_deletes());
  EXPECT_EQ(stored_titles(*reader), (std::vector<std::string>{"red fox", "blue", "red dog"}));
  EXPECT_EQ(postings_of(*reader, kTitle, "red"), (std::vector<Posting>{{0, 1, {0}}, {2, 1, {0}}}));
  EXPECT_TRUE(postings_of(*reader, kTitle, "lonely").empty());
  auto inverted = reader->inverted_index(kTitle);
  ASSERT_TRUE(inverted.has_value());
  EXPECT_FALSE((*inverted)->terms().term_ord(std::string_view("lonely")).has_value());
  auto norms = reader->get_fieldnorms_reader(kTitle);
  ASSERT_TRUE(norms.has_value());
  EXPECT_EQ(norms->fieldnorm(1), 1U);
  // The estimated token count leaves the deleted document's 2 tokens out.
  EXPECT_EQ((*inverted)->total_num_tokens(), 5U);
}

TEST(IndexMergerTest, SortedIndexMergeIsRefusedWithoutColumns) {
  IndexSettings settings;
  settings.sort_by_field = IndexSortByField{.field = "rank", .order = Order::Asc};
  SegmentFixture fixture(settings);
  auto [first, first_stamps] = fixture.write({titled("a", 2)});
  auto [second, second_stamps] = fixture.write({titled("b", 1)});
  auto merger = IndexMerger::open(fixture.index().schema(), fixture.index().settings(), {first, second});
  ASSERT_FALSE(merger.has_value());
  EXPECT_EQ(merger.error().kind(), SarvikError::Kind::SchemaError);
  EXPECT_NE(merger.error().to_string().find("Fast field not available: '\"rank\"'"), std::string::npos);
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
  for (std::uint64_t i = 0; i < 8; ++i) {
    const std::string title = "doc number " + std::to_string(i);
    ASSERT_TRUE(writer->add_document(titled(title, i)).has_value());
    expected.emplace_back(title, i);
    ASSERT_TRUE(writer->commit().has_value());
    if (i == 6) {
      EXPECT_EQ(full_scan(fixture.index()).size(), 7U);
    }
  }
  writer->segment_updater().wait_merging_threads();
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
  EXPECT_EQ(fixture.index().directory().list_managed_files().size(),
            (*metas)[0].list_files().size() + 0U);  // "meta.json" is not a managed file
}

}  // namespace
}  // namespace sarvik
