// What the segment updater leaves in the index folder: a merge that gives up
// (its writer dropped, or a write failing) removes the files it wrote, and
// the garbage collection of the next writer removes the temporary files that
// atomic writes of a process that died left behind. Nothing a live segment
// uses is ever removed.
#include "sarvik/indexer/segment_updater.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "indexer/index_writer_test_util.hpp"
#include "indexer/thread_gate.hpp"
#include "sarvik/core/log.hpp"
#include "sarvik/indexer/index_writer.hpp"

namespace sarvik {
namespace {

using namespace std::chrono_literals;
using testing::full_scan;
using testing::open_gated;
using testing::reopen;
using testing::SegmentFixture;
using testing::titled;
using testing::ThreadGate;
using testing::TitleRank;
using testing::write_file;
using testing::writer_with;

// Eight one-document commits: the default merge policy then merges the eight
// committed segments. Answers the documents.
std::vector<TitleRank> commit_eight_segments(IndexWriter& writer) {
  std::vector<TitleRank> docs;
  for (std::uint64_t i = 0; i < 8; ++i) {
    const std::string title = "doc number " + std::to_string(i);
    EXPECT_TRUE(writer.add_document(titled(title, i)).has_value());
    EXPECT_TRUE(writer.commit().has_value());
    docs.emplace_back(title, i);
  }
  std::sort(docs.begin(), docs.end());
  return docs;
}

// The names in the index folder that neither "meta.json" (its segments'
// files) nor the engine's own bookkeeping accounts for.
std::vector<std::string> unaccounted_files(const std::filesystem::path& dir) {
  auto index = reopen(dir);
  EXPECT_TRUE(index.has_value());
  if (!index) return {};
  auto metas = index->searchable_segment_metas();
  EXPECT_TRUE(metas.has_value());
  std::set<std::filesystem::path> accounted{META_FILEPATH, MANAGED_FILEPATH, INDEX_WRITER_LOCK.filepath,
                                            META_LOCK.filepath};
  for (const SegmentMeta& meta : *metas) {
    const std::set<std::filesystem::path> files = meta.list_files();
    accounted.insert(files.begin(), files.end());
  }
  std::vector<std::string> out;
  for (const std::string& name : testing::list_names(dir)) {
    if (!accounted.contains(name)) out.push_back(name);
  }
  return out;
}

std::size_t num_segments(const std::filesystem::path& dir) {
  auto index = reopen(dir);
  EXPECT_TRUE(index.has_value());
  auto metas = index ? index->searchable_segment_metas() : Result<std::vector<SegmentMeta>>();
  return metas ? metas->size() : 0;
}

// The index at `dir` holds `segments` segments, no file that neither they nor
// the engine's bookkeeping account for, and exactly `docs`.
void expect_whole_index(const std::filesystem::path& dir, std::size_t segments, const std::vector<TitleRank>& docs) {
  EXPECT_EQ(num_segments(dir), segments);
  EXPECT_EQ(unaccounted_files(dir), std::vector<std::string>{});
  auto reopened = reopen(dir);
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(full_scan(*reopened), docs);
}

// The writer is dropped while its merge has created the first of its files:
// the merge gives up ("Segment updater killed") and removes all it wrote; the
// eight committed segments stay whole.
TEST(SegmentUpdaterTest, AMergeCancelledByTheWritersDropRemovesItsFiles) {
  SegmentFixture fixture;
  const std::filesystem::path dir = fixture.dir().path();
  auto gate = std::make_shared<ThreadGate>("merge_thread_");
  Index index = open_gated(dir, gate);
  std::optional<IndexWriter> writer(writer_with(index, 1));
  gate->hold_first();
  const std::vector<TitleRank> docs = commit_eight_segments(*writer);
  ASSERT_TRUE(gate->wait_until_held());
  EXPECT_EQ(writer->segment_updater().merges_started(), 1U);
  // A merged segment's file exists now, beside the eight committed segments.
  EXPECT_EQ(unaccounted_files(dir).size(), 1U);

  // Released only once the drop has killed the updater.
  const SegmentUpdater updater = writer->segment_updater();
  std::thread opener([&] {
    while (updater.is_alive()) std::this_thread::sleep_for(1ms);
    gate->release();
  });
  writer.reset();
  opener.join();

  expect_whole_index(dir, 8, docs);
}

// The merge is written whole, but the writer is dropped before the updater
// thread takes it in: the merged segment is refused and its files go.
TEST(SegmentUpdaterTest, AMergedSegmentRefusedByAKilledUpdaterIsRemoved) {
  SegmentFixture fixture;
  const std::filesystem::path dir = fixture.dir().path();
  auto index = reopen(dir);
  ASSERT_TRUE(index.has_value());
  std::optional<IndexWriter> writer(writer_with(*index, 1));
  const SegmentUpdater updater = writer->segment_updater();
  // The end of the merge waits on the updater thread until the drop has
  // killed the updater.
  std::atomic<bool> ending{false};
  log::Sink previous = log::set_sink([&](const log::Record& record) {
    if (!record.message.starts_with("End merge Some(")) return;
    ending = true;
    while (updater.is_alive()) std::this_thread::sleep_for(1ms);
  });
  const std::vector<TitleRank> docs = commit_eight_segments(*writer);
  while (!ending) std::this_thread::sleep_for(1ms);
  writer.reset();
  log::set_sink(std::move(previous));

  expect_whole_index(dir, 8, docs);
}

// A merge whose third file cannot be created fails; the two files it had
// created go at once, and the writer goes on: its next merge succeeds.
TEST(SegmentUpdaterTest, AFailedMergeRemovesItsFilesAndTheWriterGoesOn) {
  SegmentFixture fixture;
  const std::filesystem::path dir = fixture.dir().path();
  auto gate = std::make_shared<ThreadGate>("merge_thread_");
  Index index = open_gated(dir, gate);
  IndexWriter writer = writer_with(index, 1);
  gate->fail_at(3);
  std::vector<TitleRank> docs = commit_eight_segments(writer);
  writer.segment_updater().wait_merging_threads();
  EXPECT_EQ(writer.segment_updater().merges_started(), 1U);
  EXPECT_EQ(num_segments(dir), 8U);
  EXPECT_EQ(unaccounted_files(dir), std::vector<std::string>{});

  ASSERT_TRUE(writer.add_document(titled("doc number 8", 8)).has_value());
  ASSERT_TRUE(writer.commit().has_value());
  docs.emplace_back("doc number 8", 8);
  std::sort(docs.begin(), docs.end());
  writer.segment_updater().wait_merging_threads();
  EXPECT_EQ(writer.segment_updater().merges_started(), 2U);
  expect_whole_index(dir, 2, docs);
}

// A process killed inside an atomic write of "meta.json" leaves the
// temporary file: the next writer's first garbage collection removes it,
// and only such files.
TEST(SegmentUpdaterTest, TheNextWritersCollectionRemovesStaleTemporaryFiles) {
  SegmentFixture fixture;
  const std::filesystem::path dir = fixture.dir().path();
  write_file(dir / ".tmpK1lled", "{\"segments\":[]");
  write_file(dir / ".tmp0a9Z8y", "");
  for (const char* name : {"notes.tmp", ".tmpK1lle", "meta.json.tmpK1lled", ".tmpK1lled~"}) write_file(dir / name, "x");
  auto index = reopen(dir);
  ASSERT_TRUE(index.has_value());
  IndexWriter writer = writer_with(*index, 1);
  ASSERT_TRUE(writer.add_document(titled("alive", 1)).has_value());
  ASSERT_TRUE(writer.commit().has_value());
  EXPECT_EQ(unaccounted_files(dir),
            (std::vector<std::string>{".tmpK1lle", ".tmpK1lled~", "meta.json.tmpK1lled", "notes.tmp"}));
  EXPECT_EQ(full_scan(*index), (std::vector<TitleRank>{{"alive", 1}}));
}

}  // namespace
}  // namespace sarvik
