#include "sarvik/indexer/index_writer.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "indexer/index_writer_test_util.hpp"
#include "indexer/thread_gate.hpp"
#include "sarvik/core/log.hpp"

namespace sarvik {
namespace {

using namespace std::chrono_literals;
using testing::full_scan;
using testing::kRank;
using testing::kTitle;
using testing::reopen;
using testing::SegmentFixture;
using testing::titled;
using testing::TitleRank;
using testing::writer_with;

constexpr std::size_t kBudget = 50'000'000;

// Records every log record's target, message and thread name.
class ThreadLogCapture {
 public:
  struct Line {
    std::string target;
    std::string message;
    std::string thread;
  };
  ThreadLogCapture() {
    previous_ = log::set_sink([this](const log::Record& record) {
      std::lock_guard lock(mutex_);
      lines_.push_back({std::string(record.target), std::string(record.message), std::string(record.thread_name)});
    });
  }
  ~ThreadLogCapture() { log::set_sink(std::move(previous_)); }
  std::vector<Line> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  log::Sink previous_;
  std::mutex mutex_;
  std::vector<Line> lines_;
};

// The answer of `task`, or, when it has none by `deadline`, the end of the
// process: the threads of a writer that waits forever cannot be joined.
template <class T>
T answer_by(std::future<T>& task, std::chrono::steady_clock::time_point deadline, const char* what) {
  if (task.wait_until(deadline) != std::future_status::ready) {
    std::fprintf(stderr, "%s did not return within two minutes: the commit and the adds wait for each other\n", what);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }
  return task.get();
}

TEST(IndexWriterTest, AddCommitReopenRead) {
  SegmentFixture fixture;
  Opstamp commit_opstamp = 0;
  {
    auto writer = fixture.index().writer(kBudget);
    ASSERT_TRUE(writer.has_value()) << writer.error().to_string();
    EXPECT_EQ(*writer->add_document(titled("alpha beta", 1)), 0U);
    EXPECT_EQ(*writer->add_document(titled("gamma", 2)), 1U);
    EXPECT_EQ(*writer->add_document(titled("delta", 3)), 2U);
    auto committed = writer->commit();
    ASSERT_TRUE(committed.has_value()) << committed.error().to_string();
    // Each segment handed to the updater made it consider merges, which
    // takes an opstamp, before the commit took its own.
    EXPECT_GE(*committed, 4U);
    commit_opstamp = *committed;
    // The commit's own merge decision took the opstamp after it.
    EXPECT_EQ(*writer->add_document(titled("lost", 4)), commit_opstamp + 2);
  }
  auto index = reopen(fixture.dir().path());
  ASSERT_TRUE(index.has_value()) << index.error().to_string();
  auto metas = index->load_metas();
  ASSERT_TRUE(metas.has_value());
  EXPECT_EQ(metas->opstamp, commit_opstamp);
  EXPECT_EQ(full_scan(*index), (std::vector<TitleRank>{{"alpha beta", 1}, {"delta", 3}, {"gamma", 2}}));
}

TEST(IndexWriterTest, DocumentsKeepTheirOrderWithOneWorkerAndCommitsAccumulate) {
  SegmentFixture fixture;
  IndexWriter writer = writer_with(fixture.index(), 1);
  for (std::uint64_t i = 0; i < 5; ++i) ASSERT_TRUE(writer.add_document(titled("doc", i)).has_value());
  // Opstamps 0-4 for the documents, 5 for the merge decision, 6 for the commit.
  ASSERT_EQ(*writer.commit(), 6U);
  for (std::uint64_t i = 5; i < 8; ++i) ASSERT_TRUE(writer.add_document(titled("doc", i)).has_value());
  ASSERT_GT(*writer.commit(), 9U);
  auto metas = fixture.index().searchable_segment_metas();
  ASSERT_TRUE(metas.has_value());
  ASSERT_EQ(metas->size(), 2U);
  // Largest segment first.
  EXPECT_EQ((*metas)[0].max_doc(), 5U);
  EXPECT_EQ((*metas)[1].max_doc(), 3U);
  auto reader = SegmentReader::open(fixture.index().segment_for_meta((*metas)[0]));
  ASSERT_TRUE(reader.has_value());
  EXPECT_EQ(testing::stored_titles(*reader), std::vector<std::string>(5, "doc"));
  EXPECT_EQ(full_scan(fixture.index()).size(), 8U);
}

TEST(IndexWriterTest, EmptyCommitTakesAnOpstampAndKeepsTheSegments) {
  SegmentFixture fixture;
  IndexWriter writer = writer_with(fixture.index(), 1);
  ASSERT_EQ(*writer.commit(), 0U);
  auto metas = fixture.index().load_metas();
  ASSERT_TRUE(metas.has_value());
  EXPECT_TRUE(metas->segments.empty());
  EXPECT_EQ(metas->opstamp, 0U);
  // The commit's merge decision took opstamp 1; the document 2, its
  // segment's merge decision 3.
  ASSERT_TRUE(writer.add_document(titled("one", 1)).has_value());
  ASSERT_EQ(*writer.commit(), 4U);
  // Considering merges takes one opstamp per decision.
  const Opstamp again = *writer.commit();
  EXPECT_EQ(again, 6U);
  auto after = fixture.index().load_metas();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->opstamp, again);
  EXPECT_EQ(after->segments.size(), 1U);
}

TEST(IndexWriterTest, BudgetLimits) {
  SegmentFixture fixture;
  auto small = fixture.index().writer(10'000'000);
  ASSERT_FALSE(small.has_value());
  EXPECT_EQ(small.error().kind(), SarvikError::Kind::InvalidArgument);
  EXPECT_NE(small.error().to_string().find("The memory arena in bytes per thread needs to be at least 15000000."),
            std::string::npos)
      << small.error().to_string();

  auto lock = fixture.index().directory().acquire_lock(INDEX_WRITER_LOCK);
  ASSERT_TRUE(lock.has_value());
  auto large = IndexWriter::create(fixture.index(), 1, kMemoryBudgetNumBytesMax, std::move(*lock));
  ASSERT_FALSE(large.has_value());
  EXPECT_NE(large.error().to_string().find("The memory arena in bytes per thread cannot exceed 4293967295"),
            std::string::npos);
  // Both refusals released the lock.
  EXPECT_TRUE(fixture.index().writer(kBudget).has_value());
}

TEST(IndexWriterTest, OneWriterPerFolder) {
  SegmentFixture fixture;
  {
    auto first = fixture.index().writer(kBudget);
    ASSERT_TRUE(first.has_value());
    auto second = fixture.index().writer(kBudget);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().kind(), SarvikError::Kind::LockFailure);
    EXPECT_NE(second.error().to_string().find("Failed to acquire index lock."), std::string::npos);
  }
  EXPECT_TRUE(fixture.index().writer(kBudget).has_value());
}

TEST(IndexWriterTest, DropDiscardsUncommittedDocuments) {
  SegmentFixture fixture;
  {
    auto writer = fixture.index().writer(kBudget);
    ASSERT_TRUE(writer.has_value());
    ASSERT_TRUE(writer->add_document(titled("kept", 1)).has_value());
    ASSERT_TRUE(writer->commit().has_value());
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(writer->add_document(titled("dropped", 2)).has_value());
  }
  EXPECT_EQ(full_scan(fixture.index()), (std::vector<TitleRank>{{"kept", 1}}));
  // Garbage collection of the next writer's commit leaves only named files.
  auto writer = fixture.index().writer(kBudget);
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(writer->commit().has_value());
  for (const auto& path : fixture.index().directory().list_managed_files()) {
    EXPECT_TRUE(writer->segment_updater().list_files().contains(path)) << path;
  }
}

TEST(IndexWriterTest, FailedWorkerLeavesTheWriterDead) {
  SegmentFixture fixture;
  IndexWriter writer = writer_with(fixture.index(), 1);
  ASSERT_TRUE(writer.add_document(titled("good", 1)).has_value());
  ASSERT_TRUE(writer.commit().has_value());
  SarvikDocument bad;
  bad.push_value(kRank, OwnedValue::from("not a number"));
  ASSERT_TRUE(writer.add_document(titled("lost with the segment", 2)).has_value());
  // The worker may already have failed when this is sent.
  (void)writer.add_document(std::move(bad));
  auto commit = writer.commit();
  ASSERT_FALSE(commit.has_value());
  EXPECT_EQ(commit.error().kind(), SarvikError::Kind::SchemaError) << commit.error().to_string();
  auto later = writer.add_document(titled("after", 3));
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error().kind(), SarvikError::Kind::SchemaError);
  auto again = writer.commit();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind(), SarvikError::Kind::SchemaError);
  EXPECT_EQ(full_scan(fixture.index()), (std::vector<TitleRank>{{"good", 1}}));
}

TEST(IndexWriterTest, AddAfterTheWorkerFailedReportsTheKilledWriter) {
  SegmentFixture fixture;
  IndexWriter writer = writer_with(fixture.index(), 1);
  SarvikDocument bad;
  bad.push_value(kRank, OwnedValue::from("not a number"));
  ASSERT_TRUE(writer.add_document(std::move(bad)).has_value());
  // The worker ends and with it the queue's last receiver: sends fail. More
  // sends than the queue holds, so that the last ones wait for the worker's end.
  Result<Opstamp> added;
  for (std::size_t i = 0; i < 2 * kPipelineMaxSizeInDocs && added.has_value(); ++i) {
    added = writer.add_document(titled("x", 1));
  }
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error().kind(), SarvikError::Kind::ErrorInThread);
  EXPECT_NE(added.error().to_string().find("An index writer was killed.. A worker thread encountered an error"),
            std::string::npos)
      << added.error().to_string();
  EXPECT_FALSE(writer.commit().has_value());
}

TEST(IndexWriterTest, CommitAfterAFailedWorkerReleasesAddsBlockedOnTheNewQueue) {
  SegmentFixture fixture;
  auto gate = std::make_shared<testing::ThreadGate>("thrd-sarvik-index");
  gate->hold_first();
  Index index = testing::open_gated(fixture.dir().path(), gate);
  IndexWriter writer = writer_with(index, 1);
  // Whatever fails below, the worker is let go before the writer joins it.
  struct LetGo {
    testing::ThreadGate& gate;
    ~LetGo() { gate.release(); }
  } let_go{*gate};
  // The worker is held writing the segment of its first document; the
  // document the schema refuses waits in the queue behind it.
  ASSERT_TRUE(writer.add_document(titled("good", 1)).has_value());
  ASSERT_TRUE(gate->wait_until_held()) << "the indexing worker never created a file";
  SarvikDocument bad;
  bad.push_value(kRank, OwnedValue::from("not a number"));
  ASSERT_TRUE(writer.add_document(std::move(bad)).has_value());

  const auto deadline = std::chrono::steady_clock::now() + 120s;
  // The commit swaps in a new queue and waits for the held worker. The adds
  // start once it has said so: an adder that filled the old queue first
  // would hold the swap lock until the worker is let go.
  ThreadLogCapture log;
  std::packaged_task<Result<Opstamp>()> committing([&] { return writer.commit(); });
  std::future<Result<Opstamp>> commit = committing.get_future();
  std::thread committer(std::move(committing));
  auto preparing = [&] {
    for (const auto& line : log.lines()) {
      if (line.message == "Preparing commit") return true;
    }
    return false;
  };
  while (!preparing() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // Adds until one fails. The new queue has no worker before the commit's
  // end: once full, the adder waits in a send, its share of the swap lock held.
  std::atomic<std::size_t> added{0};
  std::packaged_task<Result<Opstamp>()> adding([&]() -> Result<Opstamp> {
    for (;;) {
      auto stamped = writer.add_document(titled("filler", 2));
      if (!stamped) return stamped;
      added.fetch_add(1, std::memory_order_relaxed);
    }
  });
  std::future<Result<Opstamp>> adds = adding.get_future();
  std::thread adder(std::move(adding));
  // The adder is blocked once its count stands still. The old queue holds
  // fewer than kPipelineMaxSizeInDocs of its documents, so a count that
  // reaches it means the new queue is full.
  std::size_t seen = 0;
  auto still_since = std::chrono::steady_clock::now();
  for (;;) {
    std::this_thread::sleep_for(10ms);
    const auto now = std::chrono::steady_clock::now();
    if (const std::size_t count = added.load(std::memory_order_relaxed); count != seen) {
      seen = count;
      still_since = now;
    } else if ((seen >= kPipelineMaxSizeInDocs && now - still_since >= 250ms) || now - still_since >= 5s ||
               now >= deadline) {
      break;
    }
  }
  EXPECT_GE(seen, kPipelineMaxSizeInDocs) << "the adds never filled the new queue";
  // The worker fails on the refused document; the commit must report it
  // rather than wait for the adder, and the adder's send must give up.
  gate->release();
  auto committed = answer_by(commit, deadline, "The commit");
  auto last_add = answer_by(adds, deadline, "An add");
  committer.join();
  adder.join();
  ASSERT_FALSE(committed.has_value());
  EXPECT_EQ(committed.error().kind(), SarvikError::Kind::SchemaError) << committed.error().to_string();
  ASSERT_FALSE(last_add.has_value());
  auto later = writer.add_document(titled("after", 3));
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error().kind(), SarvikError::Kind::SchemaError) << later.error().to_string();
  EXPECT_TRUE(full_scan(fixture.index()).empty());
}

TEST(IndexWriterTest, ThreadNamesAndLogTargets) {
  SegmentFixture fixture;
  ThreadLogCapture capture;
  {
    IndexWriter writer = writer_with(fixture.index(), 1);
    ASSERT_TRUE(writer.add_document(titled("a", 1)).has_value());
    ASSERT_TRUE(writer.commit().has_value());
  }
  bool gc_on_updater = false;
  bool committing = false;
  for (const auto& line : capture.lines()) {
    if (line.message == "Running garbage collection") {
      gc_on_updater = line.thread == "segment_updater" && line.target == "sarvik::indexer::segment_updater";
    }
    if (line.message == "committing 2") committing = line.target == "sarvik::indexer::prepared_commit";
  }
  EXPECT_TRUE(gc_on_updater);
  EXPECT_TRUE(committing);
}

TEST(IndexWriterTest, KilledUpdaterRefusesCommits) {
  SegmentFixture fixture;
  DeleteQueue queue;
  auto updater = SegmentUpdater::create(fixture.index(), Stamper(0), queue.cursor());
  ASSERT_TRUE(updater.has_value());
  updater->kill();
  EXPECT_FALSE(updater->is_alive());
  auto commit = updater->schedule_commit(7, std::nullopt).wait();
  ASSERT_FALSE(commit.has_value());
  EXPECT_EQ(commit.error().to_string().find("Segment updater killed") != std::string::npos, true);
  EXPECT_EQ(fixture.index().load_metas()->opstamp, 0U);
}

}  // namespace
}  // namespace sarvik
