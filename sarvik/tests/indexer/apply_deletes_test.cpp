#include "sarvik/indexer/apply_deletes.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "indexer/segment_test_util.hpp"

namespace sarvik {
namespace {

using testing::read_file;
using testing::SegmentFixture;
using testing::titled;

// Installs a runner that matches, for each delete opstamp, the listed
// documents (in two batches), or fails for the opstamps in `failing`.
class FakeQueries {
 public:
  explicit FakeQueries(std::map<Opstamp, std::vector<DocId>> matches, std::vector<Opstamp> failing = {}) {
    previous_ = set_delete_query_runner(
        [matches = std::move(matches), failing = std::move(failing)](
            const DeleteOperation& operation, const SegmentReader&, const DocBatchSink& sink) -> Result<void> {
          if (std::ranges::find(failing, operation.opstamp) != failing.end()) {
            return std::unexpected(SarvikError::internal_error("query failed"));
          }
          const auto found = matches.find(operation.opstamp);
          if (found == matches.end()) return {};
          const std::span<const DocId> docs(found->second);
          sink(docs.first(docs.size() / 2));
          sink(docs.subspan(docs.size() / 2));
          return {};
        });
  }
  FakeQueries(const FakeQueries&) = delete;
  FakeQueries& operator=(const FakeQueries&) = delete;
  ~FakeQueries() { set_delete_query_runner(std::move(previous_)); }

 private:
  DeleteQueryRunner previous_;
};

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
  auto applied = apply_deletes(segment, cursor, opstamps);
  ASSERT_TRUE(applied.has_value());
  EXPECT_FALSE(applied->has_value());

  SegmentEntry entry(segment.meta(), queue.cursor(), std::nullopt);
  ASSERT_TRUE(advance_deletes(segment, entry, 20).has_value());
  EXPECT_EQ(entry.meta().deletes(), std::nullopt);
}

TEST(ApplyDeletes, HonoursEachDocumentsOpstamp) {
  SegmentFixture fixture;
  auto [segment, opstamps] = fixture.write({titled("a", 1), titled("b", 2), titled("c", 3)});  // 10, 11, 12
  DeleteQueue queue;
  DeleteCursor cursor = queue.cursor();
  queue.push({11, nullptr});  // matches every document; only the one added before it goes
  queue.push({30, nullptr});  // after the segment's last document: stays pending
  FakeQueries queries(std::map<Opstamp, std::vector<DocId>>{{11, {0, 1, 2}}, {30, {0, 1, 2}}});
  auto applied = apply_deletes(segment, cursor, opstamps);
  ASSERT_TRUE(applied.has_value()) << applied.error().to_string();
  ASSERT_TRUE(applied->has_value());
  EXPECT_EQ(alive_in(**applied), (std::vector<DocId>{1, 2}));
  ASSERT_NE(cursor.get(), nullptr);
  EXPECT_EQ(cursor.get()->opstamp, 30U);
}

TEST(ApplyDeletes, UnchangedSetIsNone) {
  SegmentFixture fixture;
  auto [segment, opstamps] = fixture.write({titled("a", 1)});
  DeleteQueue queue;
  DeleteCursor cursor = queue.cursor();
  queue.push({5, nullptr});
  FakeQueries queries({});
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
  queue.push({12, nullptr});
  queue.push({13, nullptr});  // past the target
  FakeQueries queries(std::map<Opstamp, std::vector<DocId>>{{12, {1}}, {13, {0}}});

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
  EXPECT_EQ(*entry.meta().deletes(), (DeleteMeta{2, 13}));
  EXPECT_TRUE(std::filesystem::exists(fixture.dir() / (segment.id().uuid_string() + ".13.del")));
}

TEST(AdvanceDeletes, ADeleteMatchingNothingWritesNoFile) {
  SegmentFixture fixture;
  auto [segment, opstamps] = fixture.write({titled("a", 1)});
  DeleteQueue queue;
  SegmentEntry entry(segment.meta(), queue.cursor(), std::nullopt);
  queue.push({12, nullptr});
  FakeQueries queries({});
  ASSERT_TRUE(advance_deletes(segment, entry, 12).has_value());
  EXPECT_EQ(entry.meta().deletes(), std::nullopt);
  EXPECT_EQ(entry.delete_cursor().get(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(fixture.dir() / (segment.id().uuid_string() + ".12.del")));
}

TEST(AdvanceDeletes, InMemoryDeletesAreWrittenAndFailuresKeepTheMeta) {
  SegmentFixture fixture;
  auto [segment, opstamps] = fixture.write({titled("a", 1), titled("b", 2)});
  DeleteQueue queue;
  common::BitSet in_memory = common::BitSet::with_max_value_and_full(2);
  in_memory.remove(0);
  SegmentEntry entry(segment.meta(), queue.cursor(), in_memory);
  queue.push({12, nullptr});
  {
    FakeQueries failing({}, {12});
    auto failed = advance_deletes(segment, entry, 12);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().to_string(), SarvikError::internal_error("query failed").to_string());
    EXPECT_EQ(entry.meta().deletes(), std::nullopt);
    ASSERT_NE(entry.delete_cursor().get(), nullptr);  // stays on the failing operation
  }
  FakeQueries none({});
  ASSERT_TRUE(advance_deletes(segment, entry, 12).has_value());
  EXPECT_EQ(*entry.meta().deletes(), (DeleteMeta{1, 12}));
  ASSERT_TRUE(entry.alive_bitset().has_value());  // kept as it was
}

TEST(ApplyDeletes, WithoutAQueryRunnerTheDeleteFails) {
  SegmentFixture fixture;
  auto [segment, opstamps] = fixture.write({titled("a", 1)});
  DeleteQueue queue;
  DeleteCursor cursor = queue.cursor();
  queue.push({9, nullptr});
  const DeleteQueryRunner previous = set_delete_query_runner({});
  auto applied = apply_deletes(segment, cursor, opstamps);
  set_delete_query_runner(previous);
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error().kind(), SarvikError::Kind::InternalError);
  EXPECT_NE(cursor.get(), nullptr);
}

TEST(ErrorInIndexWorkerThread, Text) {
  const SarvikError error = error_in_index_worker_thread("An index writer was killed.");
  EXPECT_EQ(error.kind(), SarvikError::Kind::ErrorInThread);
  EXPECT_EQ(*error.text(),
            "An index writer was killed.. A worker thread encountered an error (io::Error most likely) or panicked.");
}

}  // namespace
}  // namespace sarvik
