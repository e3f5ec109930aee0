/*
 * Checks SegmentMeta records: the file names derived from a segment id, how with_delete_meta and
 * with_max_doc make new records, how the temp-docstore flag reaches copies, and how
 * SegmentMetaInventory lists only records still held. make_meta tracks a record with one fixed id
 * through the given inventory, so the metas in a test differ only in their other fields. The death
 * test pins preconditions that abort the process.
 */
#include "sarvik/index/segment_meta.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "directory/directory_test_util.hpp"
#include "sarvik/index/index.hpp"
#include "sarvik/index/segment.hpp"

namespace sarvik {
namespace {

using Paths = std::set<std::filesystem::path>;

// Every record here uses this id, so each expected file name is this hex string plus a suffix.
constexpr std::string_view kId = "6f1c2d3e4a5b4c6d8e7f0a1b2c3d4e5f";

// The temp flag lives in a shared atomic, so copies of one record see untrack_temp_docstore.
// Records later derived from it carry their own flag.
SegmentMeta make_meta(const SegmentMetaInventory& inventory, std::uint32_t max_doc,
                      std::optional<DeleteMeta> deletes = std::nullopt, bool temp = false) {
  return inventory.track(InnerSegmentMeta{
      .segment_id = *SegmentId::from_uuid_string(kId),
      .max_doc = max_doc,
      .deletes = deletes,
      .include_temp_doc_store = std::make_shared<std::atomic<bool>>(temp),
  });
}

// Builds the expected list_files set from suffixes appended to kId.
Paths names(std::initializer_list<std::string_view> suffixes) {
  Paths paths;
  for (auto suffix : suffixes) paths.insert(std::string(kId) + std::string(suffix));
  return paths;
}

TEST(SegmentMeta, FileNamesAndListing) {
  const SegmentMetaInventory inventory;
  const SegmentMeta meta = make_meta(inventory, 10, std::nullopt, true);
  EXPECT_EQ(meta.relative_path(SegmentFileKind::PostingsFile), std::string(kId) + ".idx");
  EXPECT_EQ(meta.relative_path(SegmentFileKind::TempDocStoreFile), std::string(kId) + ".store.temp");
  // Without deletes the delete file is named with opstamp 0, and still listed.
  EXPECT_EQ(meta.relative_path(SegmentFileKind::DeleteBitSetFile), std::string(kId) + ".0.del");
  // Eight files with the temp flag set. Clearing the flag removes only .store.temp.
  EXPECT_EQ(meta.list_files(),
            names({".idx", ".pos", ".fast", ".fieldnorm", ".term", ".store", ".store.temp", ".0.del"}));
  meta.untrack_temp_docstore();
  EXPECT_EQ(meta.list_files(), names({".idx", ".pos", ".fast", ".fieldnorm", ".term", ".store", ".0.del"}));
  // Without deletes, num_docs equals max_doc.
  EXPECT_EQ(meta.num_docs(), 10u);
  EXPECT_FALSE(meta.delete_opstamp().has_value());
}

TEST(SegmentMeta, WithDeleteMetaMakesANewRecord) {
  const SegmentMetaInventory inventory;
  const SegmentMeta old_meta = make_meta(inventory, 10);
  // Four deleted docs at opstamp 12, so num_docs is 10 - 4 = 6 and the delete file becomes
  // .12.del.
  const SegmentMeta meta = old_meta.with_delete_meta(4, 12);
  EXPECT_EQ(meta.id(), old_meta.id());
  EXPECT_EQ(meta.max_doc(), 10u);
  EXPECT_EQ(meta.num_deleted_docs(), 4u);
  EXPECT_EQ(meta.num_docs(), 6u);
  EXPECT_EQ(meta.delete_opstamp(), 12u);
  EXPECT_TRUE(meta.has_deletes());
  EXPECT_EQ(meta.relative_path(SegmentFileKind::DeleteBitSetFile), std::string(kId) + ".12.del");
  EXPECT_TRUE(meta.list_files().contains(std::string(kId) + ".store.temp"));  // a new record starts set
  // The old handle names its old delete file until it is dropped.
  EXPECT_EQ(old_meta.relative_path(SegmentFileKind::DeleteBitSetFile), std::string(kId) + ".0.del");
  // Both records stay tracked while both are held.
  EXPECT_EQ(inventory.all().size(), 2u);
  // The new record's temp flag is true, while the old record, made with temp false, keeps false.
  EXPECT_EQ(meta.debug_string(),
            "InnerSegmentMeta { segment_id: Seg(\"6f1c2d3e\"), max_doc: 10, deletes: Some(DeleteMeta { "
            "num_deleted_docs: 4, opstamp: 12 }), include_temp_doc_store: true }");
  EXPECT_EQ(old_meta.debug_string(),
            "InnerSegmentMeta { segment_id: Seg(\"6f1c2d3e\"), max_doc: 10, deletes: None, "
            "include_temp_doc_store: false }");
}

TEST(SegmentMeta, UntrackReachesCopiesButNotLaterRecords) {
  const SegmentMetaInventory inventory;
  const SegmentMeta fresh = make_meta(inventory, 0, std::nullopt, true);
  const SegmentMeta copy = fresh;  // NOLINT(performance-unnecessary-copy-initialization): a second holder
  const SegmentMeta sized = fresh.with_max_doc(5);
  // Clearing through fresh changes copy, which shares the flag, but not sized, a separate record
  // that was made first and started with the flag set.
  fresh.untrack_temp_docstore();
  EXPECT_FALSE(copy.list_files().contains(std::string(kId) + ".store.temp"));
  EXPECT_TRUE(sized.list_files().contains(std::string(kId) + ".store.temp"));
  // with_delete_meta also starts its new record with the flag set, whatever the source's flag is.
  EXPECT_TRUE(sized.with_delete_meta(1, 3).list_files().contains(std::string(kId) + ".store.temp"));
  EXPECT_EQ(sized.max_doc(), 5u);
  // with_max_doc changes only max_doc and keeps deletes absent.
  EXPECT_FALSE(sized.deletes().has_value());
}

TEST(SegmentMeta, InventoryListsOnlyHeldMetas) {
  const SegmentMetaInventory inventory;
  std::optional<SegmentMeta> first = make_meta(inventory, 1);
  const SegmentMeta second = make_meta(inventory, 2);
  EXPECT_EQ(inventory.all().size(), 2u);
  // Dropping the only holder removes that record from all().
  first.reset();
  const auto live = inventory.all();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].max_doc(), 2u);
  // Many short-lived records do not pile up.
  for (int i = 0; i < 1000; ++i) (void)make_meta(inventory, 3);
  EXPECT_EQ(inventory.all().size(), 1u);
}

TEST(SegmentMetaDeathTest, BrokenRulesStopTheProcess) {
  const SegmentMetaInventory inventory;
  const SegmentMeta meta = make_meta(inventory, 3);
  // Four deleted docs exceed max_doc 3. This aborts the process rather than returning an error.
  EXPECT_DEATH((void)meta.with_delete_meta(4, 1), "There cannot be more deleted docs than there are docs.");
  const SegmentMeta deleted = make_meta(inventory, 0, DeleteMeta{0, 1});
  // with_max_doc asserts the record has no deletes. A DeleteMeta, even one with zero deleted docs,
  // aborts. The regex escapes the parentheses.
  EXPECT_DEATH((void)deleted.with_max_doc(1), "assertion failed: self.tracked.deletes.is_none\\(\\)");
}

TEST(Segment, OpensItsFilesThroughTheManagedDirectory) {
  testing::TempDir tmp;
  SchemaBuilder builder;
  auto index = Index::create_in_dir(tmp.path(), std::move(builder).build());
  ASSERT_TRUE(index.has_value()) << index.error().to_string();
  // A new segment starts with max_doc 0 and the temp store flag set.
  const Segment segment = index->new_segment();
  EXPECT_EQ(segment.meta().max_doc(), 0u);
  EXPECT_TRUE(segment.meta().list_files().contains(segment.id().uuid_string() + ".store.temp"));
  {
    auto writer = segment.open_write(SegmentFileKind::PostingsFile);
    ASSERT_TRUE(writer.has_value());
    ASSERT_TRUE(writer->write_all(testing::bytes_of("postings")).has_value());
    // terminate_ref completes the write before the writer leaves the block.
    ASSERT_TRUE(writer->terminate_ref().has_value());
  }
  // A second open_write of the same file kind fails with FileAlreadyExists rather than
  // overwriting.
  auto again = segment.open_write(SegmentFileKind::PostingsFile);
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(std::holds_alternative<OpenWriteError::FileAlreadyExists>(again.error().value));
  auto slice = segment.open_read(SegmentFileKind::PostingsFile);
  ASSERT_TRUE(slice.has_value());
  auto bytes = slice->read_bytes();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->len()), "postings");
  // The written file is recorded as managed by the index directory.
  EXPECT_TRUE(index->directory().list_managed_files().contains(segment.id().uuid_string() + ".idx"));
  // A file kind never written fails to open with FileDoesNotExist.
  auto missing = segment.open_read(SegmentFileKind::DocStoreFile);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(std::holds_alternative<OpenReadError::FileDoesNotExist>(missing.error().value));

  // with_max_doc returns a new Segment with the same id and the new size.
  const Segment sized = segment.with_max_doc(7);
  EXPECT_EQ(sized.id(), segment.id());
  EXPECT_EQ(sized.meta().max_doc(), 7u);
}

}  // namespace
}  // namespace sarvik
