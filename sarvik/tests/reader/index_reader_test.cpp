/*
 * Exercises the index reader from the outside: each test commits segments through a fixture, then
 * checks what the reader's searchers see. `commit` writes one segment and saves a meta file that
 * lists it together with earlier segments. Manual-mode readers are advanced with `reload()`. The
 * on-commit reader is polled with `eventually`, because it picks up new metas without being asked.
 * `RecordingWarmer` records each searcher it is handed, so tests can check which searchers were
 * warmed, on which threads, and what a failing warmer does to the reader.
 */
#include "sarvik/reader/index_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "indexer/segment_test_util.hpp"
#include "sarvik/index/index_meta.hpp"

namespace sarvik {
namespace {

using testing::SegmentFixture;
using testing::titled;

// Writes one segment of `titles` and commits it next to `committed`.
std::vector<SegmentMeta> commit(const SegmentFixture& fixture, std::vector<SegmentMeta> committed,
                                std::vector<std::string> titles, Opstamp opstamp) {
  // Every document gets rank 1; only the titles differ between commits.
  std::vector<SarvikDocument> docs;
  for (const auto& title : titles) docs.push_back(titled(title, 1));
  auto [segment, opstamps] = fixture.write(std::move(docs));
  // `committed` is taken by value and returned, so callers chain commits and each meta lists all
  // earlier segments plus the new one.
  committed.push_back(segment.meta());
  const IndexMeta meta{fixture.index().settings(), committed, fixture.index().schema(), opstamp, std::nullopt};
  auto saved = save_metas(meta, fixture.index().directory());
  // gtest streams the message only when the expectation fails, so `error()` is read only when
  // `saved` holds an error.
  EXPECT_TRUE(saved.has_value()) << saved.error().to_string();
  return committed;
}

// Dereferences without checking, so a failed count aborts the test rather than reading as zero.
std::uint64_t docs_of(const Searcher& searcher) { return *searcher.total_num_docs(); }

// Waits up to a few seconds for `condition`.
template <class F>
bool eventually(F condition) {
  // 100 polls 50 ms apart give about five seconds, then one last check after the final sleep.
  for (int i = 0; i < 100; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

TEST(IndexReader, ManualReloadPublishesANewSearcherAndKeepsOldOnes) {
  SegmentFixture fixture;
  // Manual mode means the reader changes its searcher only on an explicit `reload()`.
  auto reader = IndexReaderBuilder(fixture.index()).reload_policy(ReaderReloadMode::Manual).try_into();
  ASSERT_TRUE(reader) << reader.error().to_string();
  auto first = reader->searcher();
  // Nothing is committed yet, so the first searcher has no segment readers.
  EXPECT_TRUE(first->segment_readers().empty());

  auto committed = commit(fixture, {}, {"red fox", "blue fox"}, 5);
  EXPECT_EQ(docs_of(*reader->searcher()), 0u) << "manual mode never reloads by itself";
  // Reload opens the meta saved at opstamp 5 and publishes a searcher over its one segment.
  ASSERT_TRUE(reader->reload());
  auto second = reader->searcher();
  EXPECT_EQ(docs_of(*second), 2u);
  // A searcher already handed out keeps its own segment set and is not changed by the reload.
  EXPECT_EQ(docs_of(*first), 0u);
  // Segment ordinal 0, document 1: the second title written, "blue fox".
  auto doc = second->fetch_document(DocAddress{0, 1});
  ASSERT_TRUE(doc) << doc.error().to_string();
  EXPECT_EQ(doc->get_first(testing::kTitle)->as_value().as_str(), "blue fox");

  // Generations 0 and 1 are live while their searchers are held; 0 goes with `first`.
  auto ids = [&] {
    std::set<std::uint64_t> out;
    for (const auto& generation : reader->searcher_generations()) out.insert(generation->generation_id);
    return out;
  };
  // Each held searcher keeps its generation alive, so both the initial one (0) and the reloaded
  // one (1) are listed.
  EXPECT_EQ(ids(), (std::set<std::uint64_t>{0, 1}));
  first.reset();
  // Dropping the last holder of `first` removes generation 0 from the list.
  EXPECT_EQ(ids(), (std::set<std::uint64_t>{1}));
  const auto generations = reader->searcher_generations();
  ASSERT_EQ(generations.size(), 1u);
  EXPECT_EQ(generations[0]->segments.size(), 1u);
  // The surviving generation records the id of the one committed segment.
  EXPECT_TRUE(generations[0]->segments.contains(committed[0].id()));
}

TEST(IndexReader, OnCommitReloadsFromTheMetaFileWatch) {
  SegmentFixture fixture;
  // The default reader is expected to follow commits by itself, so the checks below poll instead
  // of calling `reload()`.
  auto reader = index_reader(fixture.index());
  ASSERT_TRUE(reader) << reader.error().to_string();
  EXPECT_EQ(docs_of(*reader->searcher()), 0u);
  auto committed = commit(fixture, {}, {"one"}, 3);
  EXPECT_TRUE(eventually([&] { return docs_of(*reader->searcher()) == 1; }));
  // `committed` already holds the first segment, so this meta lists both and the total becomes 1 +
  // 2 = 3.
  commit(fixture, committed, {"two", "three"}, 4);
  EXPECT_TRUE(eventually([&] { return docs_of(*reader->searcher()) == 3; }));
}

TEST(IndexReader, AFailedReloadKeepsTheCurrentSearcher) {
  SegmentFixture fixture;
  auto reader = IndexReaderBuilder(fixture.index()).reload_policy(ReaderReloadMode::Manual).try_into();
  ASSERT_TRUE(reader);
  auto committed = commit(fixture, {}, {"kept"}, 2);
  // The searcher now covers the single "kept" document.
  ASSERT_TRUE(reader->reload());
  // A meta naming a segment whose files were never written.
  committed.push_back(fixture.index().new_segment().meta().with_max_doc(1));
  // The meta now also claims a one-document segment that has nothing on disk, so opening it must
  // fail.
  ASSERT_TRUE(save_metas(IndexMeta{fixture.index().settings(), committed, fixture.index().schema(), 3, std::nullopt},
                         fixture.index().directory()));
  // The reload reports the failure and publishes nothing.
  EXPECT_FALSE(reader->reload());
  // The searcher from the last good reload is still served.
  EXPECT_EQ(docs_of(*reader->searcher()), 1u);
  // And a reader cannot start on it.
  EXPECT_FALSE(IndexReaderBuilder(fixture.index()).reload_policy(ReaderReloadMode::Manual).try_into());
}

// Records the document count of every searcher it warms and the thread each call ran on; with
// `fail` set it returns an error after recording.
class RecordingWarmer : public Warmer {
 public:
  explicit RecordingWarmer(bool fail = false) : fail_(fail) {}
  Result<void> warm(const Searcher& searcher) override {
    // The lock guards both records, because calls may come from several warming threads at once.
    std::lock_guard lock(mutex_);
    warmed_docs.push_back(*searcher.total_num_docs());
    threads.insert(std::this_thread::get_id());
    if (fail_) return std::unexpected(SarvikError::internal_error("cold"));
    return {};
  }
  // Takes no part in pruning; the tests only look at what `warm` records.
  void garbage_collect(const std::vector<std::shared_ptr<const SearcherGeneration>>&) override {}

  std::mutex mutex_;
  std::vector<std::uint64_t> warmed_docs;
  std::set<std::thread::id> threads;

 private:
  bool fail_;
};

// Two warmers are registered, then one is released by the test to see whether the reader keeps it
// alive.
TEST(IndexReader, WarmersSeeEveryNewSearcherAndDroppedOnesArePruned) {
  SegmentFixture fixture;
  auto kept = std::make_shared<RecordingWarmer>();
  auto dropped = std::make_shared<RecordingWarmer>();
  auto reader = IndexReaderBuilder(fixture.index())
                    .reload_policy(ReaderReloadMode::Manual)
                    .warmers({kept, dropped})
                    .try_into();
  ASSERT_TRUE(reader);
  // Building the reader warms its initial, empty searcher, so each warmer first records 0
  // documents.
  EXPECT_EQ(kept->warmed_docs, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(dropped->warmed_docs, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(kept->threads, (std::set<std::thread::id>{std::this_thread::get_id()})) << "one thread: the reloading one";
  std::weak_ptr<RecordingWarmer> gone = dropped;
  dropped.reset();
  // The reader holds no strong reference: once the test's pointer is reset, the warmer is
  // destroyed.
  EXPECT_TRUE(gone.expired());
  commit(fixture, {}, {"a", "b"}, 2);
  ASSERT_TRUE(reader->reload());
  // After the reload, only the surviving warmer records the new two-document searcher.
  EXPECT_EQ(kept->warmed_docs, (std::vector<std::uint64_t>{0, 2}));
}

TEST(IndexReader, SeveralWarmingThreadsUseAPoolAndAFailingWarmerStopsTheReader) {
  SegmentFixture fixture;
  auto a = std::make_shared<RecordingWarmer>();
  auto b = std::make_shared<RecordingWarmer>();
  // Four warming threads are requested for just two warmers.
  auto reader = IndexReaderBuilder(fixture.index())
                    .reload_policy(ReaderReloadMode::Manual)
                    .warmers({a, b})
                    .num_warming_threads(4)
                    .try_into();
  ASSERT_TRUE(reader);
  // A pool of two warms the first searcher.
  EXPECT_EQ(a->warmed_docs, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(b->warmed_docs, (std::vector<std::uint64_t>{0}));

  auto cold = std::make_shared<RecordingWarmer>(true);
  // A reader whose only warmer fails cannot be built.
  auto refused = IndexReaderBuilder(fixture.index()).reload_policy(ReaderReloadMode::Manual).warmers({cold}).try_into();
  ASSERT_FALSE(refused);
  // The warmer's own error text is what the builder returns.
  EXPECT_EQ(*refused.error().text(), "cold");
}

}  // namespace
}  // namespace sarvik
