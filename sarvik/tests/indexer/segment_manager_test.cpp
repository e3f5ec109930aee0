/*
 * Exercises SegmentManager's committed and uncommitted registers of segment entries and the
 * bookkeeping of merges over them. The fixture builds tracked metas and entries on hex-prefix ids,
 * all reading deletes from one shared queue. manager_with fills the committed register by commit
 * and the uncommitted one by add_segment. A merge is followed from start_merge, which takes
 * segments from one register only, to end_merge, which places the result wherever the sources then
 * are. Copied entries share their meta but not their delete cursor, and merge ids stay reported
 * while any MergeOperation copy holds them.
 */
#include "sarvik/indexer/segment_manager.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "directory/directory_test_util.hpp"
#include "sarvik/indexer/merge_operation.hpp"

namespace sarvik {
namespace {

using testing::LogCapture;

class SegmentManagerTest : public ::testing::Test {
 protected:
  // A deleted count equal to max_doc makes a segment in which every document is deleted.
  SegmentMeta meta(std::string_view id, std::uint32_t max_doc, std::uint32_t deleted = 0) {
    std::optional<DeleteMeta> deletes;
    if (deleted > 0) deletes = DeleteMeta{.num_deleted_docs = deleted, .opstamp = 1};
    return inventory_.track(InnerSegmentMeta{
        .segment_id = SegmentManagerTest::id(id),
        .max_doc = max_doc,
        .deletes = deletes,
        .include_temp_doc_store = default_temp_store(),
    });
  }
  SegmentEntry entry(std::string_view id, std::uint32_t max_doc, std::uint32_t deleted = 0) {
    // Each entry gets a fresh cursor on queue_ and starts without an alive bitset.
    return SegmentEntry(meta(id, max_doc, deleted), queue_.cursor(), std::nullopt);
  }
  /// The id whose hex digits start with `prefix`.
  static SegmentId id(std::string_view prefix) {
    // The prefix is padded with zeros to the 32 hex digits of a uuid, so id("c1") has short id
    // "c1000000".
    return SegmentId::from_uuid_string(std::string(prefix) + std::string(32 - prefix.size(), '0')).value();
  }
  /// The short ids of `metas`, sorted (register order is unspecified).
  static std::vector<std::string> shorts(const std::vector<SegmentMeta>& metas) {
    std::vector<std::string> out;
    for (const auto& m : metas) out.push_back(m.id().short_uuid_string());
    std::ranges::sort(out);
    return out;
  }
  static std::vector<std::string> shorts(const std::vector<SegmentEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.segment_id().short_uuid_string());
    return out;
  }
  SegmentManager manager_with(std::vector<SegmentEntry> committed, std::vector<SegmentEntry> uncommitted) {
    // commit runs before the uncommitted entries are added because a commit also clears the
    // uncommitted register, as EntriesMergeable shows.
    SegmentManager manager = SegmentManager::from_segments({}, queue_.cursor());
    manager.commit(std::move(committed));
    for (auto& e : uncommitted) manager.add_segment(std::move(e));
    return manager;
  }

  SegmentMetaInventory inventory_;
  DeleteQueue queue_;
};

TEST_F(SegmentManagerTest, FromSegmentsCommitsEveryMeta) {
  const std::vector<SegmentMeta> metas{meta("aa", 3), meta("bb", 4), meta("aa", 5)};
  SegmentManager manager = SegmentManager::from_segments(metas, queue_.cursor());
  const auto entries = manager.segment_entries();
  ASSERT_EQ(entries.size(), 2u);  // the later "aa" replaced the earlier
  for (const auto& e : entries) {
    if (e.segment_id() == id("aa")) {
      EXPECT_EQ(e.meta().max_doc(), 5u);
    }
    EXPECT_FALSE(e.alive_bitset().has_value());
  }
  auto [committed, uncommitted] = manager.get_mergeable_segments({});
  EXPECT_EQ(shorts(committed), (std::vector<std::string>{"aa000000", "bb000000"}));
  EXPECT_TRUE(uncommitted.empty());
}

TEST_F(SegmentManagerTest, EntriesMergeableAndCommittedMetas) {
  SegmentManager manager = manager_with({entry("c1", 10), entry("c2", 5, 5), entry("c3", 8, 2)}, {entry("a1", 3)});
  // Uncommitted first, then committed.
  const auto entries = manager.segment_entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].segment_id(), id("a1"));

  // Ids in the set are left out of both mergeable lists, which here empties the uncommitted one.
  const SegmentIdSet in_merge{id("c1"), id("a1")};
  auto [committed, uncommitted] = manager.get_mergeable_segments(in_merge);
  EXPECT_EQ(shorts(committed), (std::vector<std::string>{"c2000000", "c3000000"}));
  EXPECT_TRUE(uncommitted.empty());

  // A committed segment whose documents are all deleted leaves the register.
  EXPECT_EQ(shorts(manager.committed_segment_metas()), (std::vector<std::string>{"c1000000", "c3000000"}));
  // committed_segment_metas removed c2, with all 5 of its 5 documents deleted, from the register
  // itself.
  EXPECT_EQ(manager.segment_entries().size(), 3u);

  // An empty commit clears the uncommitted a1 as well.
  manager.commit({});
  EXPECT_TRUE(manager.segment_entries().empty());
}

TEST_F(SegmentManagerTest, StartMerge) {
  SegmentManager manager = manager_with({entry("c1", 10), entry("c2", 5)}, {entry("a1", 3), entry("a2", 4)});
  const std::vector<SegmentId> uncommitted{id("a2"), id("a1")};
  auto entries = manager.start_merge(uncommitted);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(shorts(*entries), (std::vector<std::string>{"a2000000", "a1000000"}));  // in the order asked
  const std::vector<SegmentId> committed{id("c1"), id("c2")};
  EXPECT_EQ(shorts(manager.start_merge(committed).value()), (std::vector<std::string>{"c1000000", "c2000000"}));
  EXPECT_TRUE(manager.start_merge({}).value().empty());

  // c1 with a1 spans both registers, and ff is in neither; both requests are refused.
  for (const std::vector<SegmentId>& ids : {std::vector{id("c1"), id("a1")}, std::vector{id("c1"), id("ff")}}) {
    auto split = manager.start_merge(ids);
    ASSERT_FALSE(split.has_value());
    EXPECT_EQ(*split.error().text(), "Merge operation sent for segments that are not all uncommitted or committed.");
  }
  // Neither a started merge nor a refused one removes entries.
  EXPECT_EQ(manager.segment_entries().size(), 4u);
}

TEST_F(SegmentManagerTest, EndMergeReplacesInTheRegisterThatHoldsTheSegments) {
  SegmentManager manager = manager_with({entry("c1", 10)}, {entry("a1", 3), entry("a2", 4), entry("a3", 1)});
  const std::vector<SegmentId> merged{id("a1"), id("a2")};
  ASSERT_TRUE(manager.start_merge(merged).has_value());
  // a1 and a2 were uncommitted, so e1 replaces them in that register.
  auto status = manager.end_merge(merged, entry("e1", 7));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, SegmentsStatus::Uncommitted);
  auto [committed, uncommitted] = manager.get_mergeable_segments({});
  EXPECT_EQ(shorts(committed), (std::vector<std::string>{"c1000000"}));
  EXPECT_EQ(shorts(uncommitted), (std::vector<std::string>{"a3000000", "e1000000"}));

  // A merge with no result only removes its segments.
  const std::vector<SegmentId> last{id("a3")};
  // Without a result entry, a3 is only removed.
  EXPECT_EQ(manager.end_merge(last, std::nullopt).value(), SegmentsStatus::Uncommitted);
  EXPECT_EQ(shorts(manager.get_mergeable_segments({}).second), (std::vector<std::string>{"e1000000"}));
}

TEST_F(SegmentManagerTest, MergeThatOutlivesACommitEndsInTheCommittedRegister) {
  SegmentManager manager = manager_with({}, {entry("a1", 3), entry("a2", 4)});
  const std::vector<SegmentId> merging{id("a1"), id("a2")};
  auto started = manager.start_merge(merging);
  ASSERT_TRUE(started.has_value());
  // A commit takes the segments while the merge runs.
  manager.commit(manager.segment_entries());
  // end_merge looks the segments up only when it ends, so e1 goes into the committed register.
  auto status = manager.end_merge(merging, entry("e1", 7));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, SegmentsStatus::Committed);
  EXPECT_EQ(shorts(manager.committed_segment_metas()), (std::vector<std::string>{"e1000000"}));
}

TEST_F(SegmentManagerTest, EndMergeOfUnknownSegmentsChangesNothing) {
  SegmentManager manager = manager_with({entry("c1", 10)}, {entry("a1", 3)});
  LogCapture logs;
  const std::vector<SegmentId> unknown{id("c1"), id("a1")};
  // No single register holds both ids. The call fails, logs two warnings and keeps both entries.
  auto status = manager.end_merge(unknown, entry("e1", 7));
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().kind(), SarvikError::Kind::InvalidArgument);
  EXPECT_EQ(*status.error().text(),
            "The segments that were merged could not be found in the SegmentManager. This is not necessarily a bug, "
            "and can happen after a rollback for instance.");
  const auto records = logs.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, log::Level::Warn);
  EXPECT_EQ(records[0].target, "sarvik::indexer::segment_manager");
  EXPECT_EQ(records[0].message,
            "segment_ids: [Seg(\"c1000000\"), Seg(\"a1000000\")], committed_ids: [Seg(\"c1000000\")], "
            "uncommitted_ids [Seg(\"a1000000\")]");
  EXPECT_EQ(records[1].message, "couldn't find segment in SegmentManager");
  EXPECT_EQ(manager.segment_entries().size(), 2u);
}

TEST_F(SegmentManagerTest, EntryCopiesShareTheMetaButNotTheCursor) {
  queue_.push(DeleteOperation{.opstamp = 1, .target = nullptr});
  SegmentEntry original(meta("aa", 2), queue_.cursor(), common::BitSet::with_max_value(2));
  SegmentEntry copy = original;
  ASSERT_NE(copy.delete_cursor().get(), nullptr);
  // Advancing past the only operation leaves the copy's cursor empty, while the original's cursor
  // does not move.
  copy.delete_cursor().advance();
  EXPECT_EQ(copy.delete_cursor().get(), nullptr);
  EXPECT_NE(original.delete_cursor().get(), nullptr);
  EXPECT_EQ(&copy.meta().tracked(), &original.meta().tracked());
  ASSERT_TRUE(copy.alive_bitset().has_value());
}

TEST_F(SegmentManagerTest, MergeOperationsCountWhileHeld) {
  const MergeOperationInventory operations;
  EXPECT_TRUE(operations.segment_in_merge().empty());
  std::optional<MergeOperation> first(std::in_place, operations, 5, std::vector{id("aa"), id("bb")});
  const MergeOperation second(operations, 6, {id("cc")});
  {
    // aa and bb stay in the set after first is reset, because the copy still holds them.
    const MergeOperation copy = *first;  // NOLINT(performance-unnecessary-copy-initialization): a second holder
    first.reset();
    EXPECT_EQ(operations.segment_in_merge(), (SegmentIdSet{id("aa"), id("bb"), id("cc")}));
    EXPECT_EQ(copy.target_opstamp(), 5u);
  }
  // Once the copy goes out of scope, only second's cc is left.
  EXPECT_EQ(operations.segment_in_merge(), (SegmentIdSet{id("cc")}));
}

}  // namespace
}  // namespace sarvik
