/*
 * Checks apply_deletes and advance_deletes, which turn queued delete operations into a segment's
 * alive bitset and delete file. SegmentFixture writes a small segment and returns each document's
 * opstamp. A DeleteQueue receives operations with opstamps, which a DeleteCursor or a
 * SegmentEntry's cursor walks. A delete removes only documents added before its opstamp, and an
 * operation that matches nothing leaves the meta without deletes. A failure returns the error and
 * leaves the cursor on the failing operation.
 */
#include "sarvik/indexer/apply_deletes.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "indexer/delete_target_util.hpp"
#include "indexer/segment_test_util.hpp"

namespace sarvik {
namespace {

using testing::deleting;
using testing::failing_delete;
using testing::read_file;
using testing::SegmentFixture;
using testing::titled;

// Collects the set bits, which are the alive documents.
std::vector<DocId> alive_in(const common::BitSet& bits) {
  std::vector<DocId> docs;
  for (const std::uint32_t doc : bits.iter()) docs.push_back(doc);
  return docs;
}

TEST(ApplyDeletes, NothingQueuedOpensNothing) {
  SegmentFixture fixture;
  auto [segment, opstamps] = fixture.write({titled("a", 1)});
  DeleteQueue queue;
  DeleteCursor cursor = queue.cursor();
  // Removing the store proves the segment is not opened.
  std::filesystem::remove(fixture.dir() / segment.relative_path(SegmentFileKind::DocStoreFile));
  // With an empty queue the call succeeds but holds no bitset.
  auto applied = apply_deletes(segment, cursor, opstamps);
  ASSERT_TRUE(applied.has_value());
  EXPECT_FALSE(applied->has_value());

  // With nothing queued, advance_deletes leaves the meta without deletes even for target 20.
  SegmentEntry entry(segment.meta(), queue.cursor(), std::nullopt);
  ASSERT_TRUE(advance_deletes(segment, entry, 20).has_value());
  EXPECT_EQ(entry.meta().deletes(), std::nullopt);
}

TEST(ApplyDeletes, HonoursEachDocumentsOpstamp) {
  SegmentFixture fixture;
  auto [segment, opstamps] = fixture.write({titled("a", 1), titled("b", 2), titled("c", 3)});  // 10, 11, 12
  DeleteQueue queue;
  DeleteCursor cursor = queue.cursor();
  queue.push({11, deleting({0, 1, 2})});  // matches every document; only the one added before it goes
  queue.push({30, deleting({0, 1, 2})});  // after the segment's last document: stays pending
  auto applied = apply_deletes(segment, cursor, opstamps);
  ASSERT_TRUE(applied.has_value()) << applied.error().to_string();
  ASSERT_TRUE(applied->has_value());
  // Doc 0 (opstamp 10) was added before the delete at 11, so it is removed. Docs 1 and 2 (opstamps
  // 11 and 12) are not earlier than 11 and stay alive.
  EXPECT_EQ(alive_in(**applied), (std::vector<DocId>{1, 2}));
  ASSERT_NE(cursor.get(), nullptr);
  // The cursor stops on the first operation it did not apply.
  EXPECT_EQ(cursor.get()->opstamp, 30U);
}

TEST(ApplyDeletes, UnchangedSetIsNone) {
  SegmentFixture fixture;
  auto [segment, opstamps] = fixture.write({titled("a", 1)});
  DeleteQueue queue;
  DeleteCursor cursor = queue.cursor();
  // A delete matching no document yields no bitset, and the cursor still moves past it to the end,
  // where get() is null.
  queue.push({5, deleting({})});
  auto applied = apply_deletes(segment, cursor, opstamps);
  ASSERT_TRUE(applied.has_value());
  EXPECT_FALSE(applied->has_value());
  EXPECT_EQ(cursor.get(), nullptr);
}

TEST(AdvanceDeletes, WritesTheDeleteFileOnceAndExactly) {
  SegmentFixture fixture;
  auto [segment, opstamps] = fixture.write({titled("a", 1), titled("b", 2), titled("c", 3)});
  DeleteQueue queue;
  SegmentEntry entry(segment.meta(), queue.cursor(), std::nullopt);
  queue.push({12, deleting({1})});
  queue.push({13, deleting({0})});  // past the target

  // Target 12 applies only the operation at opstamp 12. One document is deleted, recorded as
  // DeleteMeta{1, 12}, and the delete file is named after that opstamp.
  ASSERT_TRUE(advance_deletes(segment, entry, 12).has_value());
  ASSERT_TRUE(entry.meta().deletes().has_value());
  EXPECT_EQ(*entry.meta().deletes(), (DeleteMeta{1, 12}));
  const std::string name = segment.id().uuid_string() + ".12.del";
  EXPECT_EQ(entry.meta().relative_path(SegmentFileKind::DeleteBitSetFile), name);
  const std::string file = read_file(fixture.dir() / name);
  // max_value 3, then one word with the bits of documents 0 and 2; the footer follows.
  const std::string body("\x03\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00", 12);
  ASSERT_GT(file.size(), body.size());
  EXPECT_EQ(file.substr(0, body.size()), body);
  // The cursor now rests on the opstamp-13 operation, which lies beyond the target.
  EXPECT_EQ(entry.delete_cursor().get()->opstamp, 13U);

  // The same target again does nothing; the file is read back by the segment reader.
  const Segment updated = segment.with_meta(entry.meta());
  ASSERT_TRUE(advance_deletes(updated, entry, 12).has_value());
  EXPECT_EQ(*entry.meta().deletes(), (DeleteMeta{1, 12}));
  auto reader = SegmentReader::open(updated);
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  EXPECT_EQ(reader->num_docs(), 2U);

  // A later target adds the next delete on top of the file's.
  ASSERT_TRUE(advance_deletes(updated, entry, 13).has_value());
  // Two deletions now: doc 1 from the file plus doc 0 from the operation at 13.
  EXPECT_EQ(*entry.meta().deletes(), (DeleteMeta{2, 13}));
  EXPECT_TRUE(std::filesystem::exists(fixture.dir() / (segment.id().uuid_string() + ".13.del")));
}

TEST(AdvanceDeletes, ADeleteMatchingNothingWritesNoFile) {
  SegmentFixture fixture;
  auto [segment, opstamps] = fixture.write({titled("a", 1)});
  DeleteQueue queue;
  SegmentEntry entry(segment.meta(), queue.cursor(), std::nullopt);
  queue.push({12, deleting({})});
  // The empty match records no deletes and writes no .12.del, though the cursor moves past the
  // operation to the end.
  ASSERT_TRUE(advance_deletes(segment, entry, 12).has_value());
  EXPECT_EQ(entry.meta().deletes(), std::nullopt);
  EXPECT_EQ(entry.delete_cursor().get(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(fixture.dir() / (segment.id().uuid_string() + ".12.del")));
}

TEST(AdvanceDeletes, InMemoryDeletesAreWrittenAndFailuresKeepTheMeta) {
  SegmentFixture fixture;
  auto [segment, opstamps] = fixture.write({titled("a", 1), titled("b", 2)});
  DeleteQueue queue;
  // An alive set over two documents with doc 0 removed, handed to the entry as deletes not yet on
  // disk.
  common::BitSet in_memory = common::BitSet::with_max_value_and_full(2);
  in_memory.remove(0);
  SegmentEntry entry(segment.meta(), queue.cursor(), in_memory);
  queue.push({12, failing_delete()});
  queue.push({13, deleting({})});
  // The failing operation at 12 stops the call. Its error is returned and the meta still has no
  // deletes.
  auto failed = advance_deletes(segment, entry, 13);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), SarvikError::internal_error("query failed").to_string());
  EXPECT_EQ(entry.meta().deletes(), std::nullopt);
  ASSERT_NE(entry.delete_cursor().get(), nullptr);  // stays on the failing operation
  EXPECT_EQ(entry.delete_cursor().get()->opstamp, 12U);

  entry.delete_cursor().advance();  // past the failing one
  ASSERT_TRUE(advance_deletes(segment, entry, 13).has_value());
  // Once the failure is skipped, target 13 writes the in-memory deletion: one document at opstamp
  // 13.
  EXPECT_EQ(*entry.meta().deletes(), (DeleteMeta{1, 13}));
  ASSERT_TRUE(entry.alive_bitset().has_value());  // kept as it was
}

TEST(ApplyDeletes, ADeleteWithoutATargetFails) {
  SegmentFixture fixture;
  auto [segment, opstamps] = fixture.write({titled("a", 1)});
  DeleteQueue queue;
  DeleteCursor cursor = queue.cursor();
  // An operation with a null target is reported as InternalError, and the cursor is not moved past
  // it.
  queue.push({9, nullptr});
  auto applied = apply_deletes(segment, cursor, opstamps);
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error().kind(), SarvikError::Kind::InternalError);
  EXPECT_NE(cursor.get(), nullptr);
}

TEST(ErrorInIndexWorkerThread, Text) {
  // The message is the given text followed by a fixed suffix, so a text ending in a period yields
  // two periods.
  const SarvikError error = error_in_index_worker_thread("An index writer was killed.");
  EXPECT_EQ(error.kind(), SarvikError::Kind::ErrorInThread);
  EXPECT_EQ(*error.text(),
            "An index writer was killed.. A worker thread encountered an error (io::Error most likely) or panicked.");
}

}  // namespace
}  // namespace sarvik
