/*
 * Checks which files SegmentSerializer::for_segment creates up front and which doc store it
 * writes. An unsorted index writes the final store directly with its configured compressor. A
 * sorted index's non-merge serializer writes only a temporary store with kTempStoreCompressor,
 * while a merge serializer on the same index writes the final store. The field-norms serializer
 * can be taken out once and closed by its user, and a file already present under a segment file's
 * name makes creation fail with OpenWriteError.
 */
#include "sarvik/indexer/segment_serializer.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "indexer/segment_test_util.hpp"

namespace sarvik {
namespace {

using testing::SegmentFixture;

TEST(SegmentSerializer, UnsortedIndexWritesTheStoreDirectlyWithItsSettings) {
  IndexSettings settings;
  // Both settings should reach the store writer; the compressor is checked below through the
  // written store's decompressor.
  settings.docstore_compression = Compressor::None;
  settings.docstore_compress_dedicated_thread = false;
  SegmentFixture fixture(settings);
  const Segment segment = fixture.index().new_segment();
  // false marks a serializer that is not for a merge, in contrast to the merge case in the next
  // test.
  auto serializer = SegmentSerializer::for_segment(segment, false);
  ASSERT_TRUE(serializer.has_value()) << serializer.error().to_string();
  // An unsorted index never creates a temporary store.
  EXPECT_FALSE(std::filesystem::exists(fixture.dir() / segment.relative_path(SegmentFileKind::TempDocStoreFile)));
  // The serializer is closed with no documents, yet every file is still finished and readable.
  ASSERT_TRUE(std::move(*serializer).close().has_value());

  auto store = StoreReader::open(*segment.open_read(SegmentFileKind::DocStoreFile), 0);
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(store->decompressor().compressor(), Compressor::None);
  // No field norms written: the file still holds an empty composite index.
  auto fieldnorms = segment.open_read(SegmentFileKind::FieldNormsFile);
  ASSERT_TRUE(fieldnorms.has_value());
  auto composite = CompositeFile::open(*fieldnorms);
  ASSERT_TRUE(composite.has_value());
  // Opening the composite index works, but the title entry is absent because no norms were
  // serialized.
  EXPECT_FALSE(composite->open_read(testing::kTitle).has_value());
}

TEST(SegmentSerializer, SortedIndexStartsWithATemporaryStoreButAMergeDoesNot) {
  IndexSettings settings;
  // Sorting by rank makes the serializer keep documents in a temporary store first.
  settings.sort_by_field = IndexSortByField{.field = "rank", .order = Order::Asc};
  SegmentFixture fixture(settings);
  const Segment indexed = fixture.index().new_segment();
  auto serializer = SegmentSerializer::for_segment(indexed, false);
  ASSERT_TRUE(serializer.has_value());
  // Files are created when for_segment runs, before any document is written.
  EXPECT_TRUE(std::filesystem::exists(fixture.dir() / indexed.relative_path(SegmentFileKind::TempDocStoreFile)));
  EXPECT_FALSE(std::filesystem::exists(fixture.dir() / indexed.relative_path(SegmentFileKind::DocStoreFile)));

  // The field norms, taken out and closed by their user, are not closed again.
  auto fieldnorms = serializer->extract_fieldnorms_serializer();
  ASSERT_TRUE(fieldnorms.has_value());
  // The field-norms serializer can be taken only once; the second request gets nothing.
  EXPECT_FALSE(serializer->extract_fieldnorms_serializer().has_value());
  // Empty norms for title still create a title entry, which the check at 285 finds.
  ASSERT_TRUE(fieldnorms->serialize_field(testing::kTitle, std::vector<std::uint8_t>{}).has_value());
  ASSERT_TRUE(std::move(*fieldnorms).close().has_value());
  // Closing the segment serializer after the extraction leaves the user's closed norms file
  // intact.
  ASSERT_TRUE(std::move(*serializer).close().has_value());
  auto temp = StoreReader::open(*indexed.open_read(SegmentFileKind::TempDocStoreFile), 0);
  ASSERT_TRUE(temp.has_value());
  EXPECT_EQ(temp->decompressor().compressor(), kTempStoreCompressor);
  EXPECT_TRUE(CompositeFile::open(*indexed.open_read(SegmentFileKind::FieldNormsFile))
                  ->open_read(testing::kTitle)
                  .has_value());

  const Segment merged = fixture.index().new_segment();
  // true marks a merge, which writes the final store at once even on a sorted index.
  auto merge_serializer = SegmentSerializer::for_segment(merged, true);
  ASSERT_TRUE(merge_serializer.has_value());
  EXPECT_TRUE(std::filesystem::exists(fixture.dir() / merged.relative_path(SegmentFileKind::DocStoreFile)));
  EXPECT_FALSE(std::filesystem::exists(fixture.dir() / merged.relative_path(SegmentFileKind::TempDocStoreFile)));
}

TEST(SegmentSerializer, AnExistingFileIsAnOpenWriteError) {
  SegmentFixture fixture;
  const Segment segment = fixture.index().new_segment();
  // A one-byte term dictionary file is left where the serializer will try to create one.
  testing::write_file(fixture.dir() / segment.relative_path(SegmentFileKind::TermDictionaryFile), "x");
  auto serializer = SegmentSerializer::for_segment(segment, false);
  ASSERT_FALSE(serializer.has_value());
  EXPECT_EQ(serializer.error().kind(), SarvikError::Kind::OpenWriteError);
}

}  // namespace
}  // namespace sarvik
