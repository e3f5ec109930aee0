// The segment reader belongs to the index module; it is tested here, beside
// the segment writer that makes the segments it reads.
#include "sarvik/index/segment_reader.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "indexer/segment_test_util.hpp"

namespace sarvik {
namespace {

using testing::kAttrs;
using testing::kNote;
using testing::kRank;
using testing::kTitle;
using testing::alive_set;
using testing::LogCapture;
using testing::SegmentFixture;
using testing::titled;

// Drains the reader's alive iterator until it yields nothing, so a test can compare the whole set
// of surviving DocIds in one assertion.
std::vector<DocId> alive_docs(const SegmentReader& reader) {
  std::vector<DocId> docs;
  DocIdsAlive alive = reader.doc_ids_alive();
  while (auto doc = alive.next()) docs.push_back(*doc);
  return docs;
}

// Replaces a segment file by a finished managed file holding `body`.
void rewrite_file(const SegmentFixture& fixture, const Segment& segment, SegmentFileKind kind,
                  const std::vector<std::uint8_t>& body) {
  const auto name = segment.relative_path(kind);
  // Removed first so that open_write creates a new file under the same name instead of meeting the
  // old one.
  std::filesystem::remove(fixture.dir() / name);
  auto file = fixture.index().directory().open_write(name);
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->write_all(body).has_value());
  // A failed ASSERT here only returns from this void helper; the calling test then goes on and
  // fails on its own checks.
  ASSERT_TRUE(common::terminate(std::move(*file)).has_value());
}

// With no delete meta, every document from 0 to max_doc - 1 is alive and no opstamp is recorded.
TEST(SegmentReader, WithoutDeletesEveryDocumentIsAlive) {
  SegmentFixture fixture;
  // fixture.write gives opstamps 10, 11 and 12 and returns the segment with max_doc 3.
  auto [segment, opstamps] = fixture.write({titled("a", 1), titled("b", 2), titled("c", 3)});
  auto reader = SegmentReader::open(segment);
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  EXPECT_EQ(reader->segment_id(), segment.id());
  // No delete file means the reader holds no bitset at all, rather than a full one.
  EXPECT_FALSE(reader->alive_bitset().has_value());
  EXPECT_FALSE(reader->has_deletes());
  EXPECT_EQ(reader->num_docs(), 3U);
  EXPECT_EQ(reader->delete_opstamp(), std::nullopt);
  EXPECT_EQ(alive_docs(*reader), (std::vector<DocId>{0, 1, 2}));

  // A meta with deletes of 0 documents opens no delete file but keeps its opstamp.
  auto zero = SegmentReader::open(segment.with_meta(segment.meta().with_delete_meta(0, 7)));
  ASSERT_TRUE(zero.has_value()) << zero.error().to_string();
  // No bitset was read, so all 3 documents stay alive.
  EXPECT_EQ(zero->delete_opstamp(), 7U);
  EXPECT_EQ(zero->num_docs(), 3U);
}

// The delete file and a caller-given alive set combine, so a document stays alive only if both
// keep it.
TEST(SegmentReader, DeleteFileAndCustomSetIntersect) {
  SegmentFixture fixture;
  auto [written, opstamps] = fixture.write({titled("a", 1), titled("b", 2), titled("c", 3), titled("d", 4)});
  // The meta now claims 1 deleted document at opstamp 9, so the reader expects a delete file,
  // which is written next.
  const Segment segment = written.with_meta(written.meta().with_delete_meta(1, 9));
  // Starts with all 4 bits set and clears doc 1; a cleared bit means deleted, leaving {0, 2, 3}.
  common::BitSet bits = common::BitSet::with_max_value_and_full(4);
  bits.remove(1);
  // Opened through the segment that carries the delete meta, so the file gets the name the reader
  // will look for.
  auto file = segment.open_write(SegmentFileKind::DeleteBitSetFile);
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(bits.serialize(*file).has_value());
  ASSERT_TRUE(common::terminate(std::move(*file)).has_value());

  auto reader = SegmentReader::open(segment);
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  // 4 documents minus 1 deleted gives 3.
  EXPECT_EQ(reader->num_docs(), 3U);
  EXPECT_EQ(reader->num_deleted_docs(), 1U);
  EXPECT_EQ(alive_docs(*reader), (std::vector<DocId>{0, 2, 3}));

  // The file drops doc 1 and the custom set drops doc 3, leaving {0, 2}, so num_docs is 2.
  auto both = SegmentReader::open_with_custom_alive_set(segment, alive_set(4, {3}));
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->num_docs(), 2U);
  EXPECT_EQ(alive_docs(*both), (std::vector<DocId>{0, 2}));

  // Custom set alone, on the segment without a delete file.
  auto custom = SegmentReader::open_with_custom_alive_set(written, alive_set(4, {0}));
  ASSERT_TRUE(custom.has_value());
  // Only the custom set's doc 0 is gone.
  EXPECT_EQ(alive_docs(*custom), (std::vector<DocId>{1, 2, 3}));
}

// Indexed fields get a cached reader. A field that is not indexed gets a new empty reader and a
// log line on each call. An indexed field that no document used also gets an empty reader.
TEST(SegmentReader, InvertedIndexReadersEmptyAndCached) {
  SegmentFixture fixture;
  auto [segment, opstamps] = fixture.write({titled("a", 1)});
  auto reader = SegmentReader::open(segment);
  ASSERT_TRUE(reader.has_value());

  auto title = reader->inverted_index(kTitle);
  ASSERT_TRUE(title.has_value());
  // Both calls return the same pointer, so the second call reuses the first reader.
  EXPECT_EQ(title->get(), reader->inverted_index(kTitle)->get());  // cached
  // title is FULL_TEXT in segment_schema, which records frequencies and positions.
  EXPECT_EQ((*title)->record_option(), IndexRecordOption::WithFreqsAndPositions);

  {
    // Scoped so that only the two lookups of note below are counted.
    LogCapture logs;
    auto note = reader->inverted_index(kNote);  // stored only
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ((*note)->record_option(), IndexRecordOption::Basic);
    EXPECT_EQ((*note)->total_num_tokens(), 0U);
    EXPECT_NE(note->get(), reader->inverted_index(kNote)->get());  // empty readers are not cached
    // One warning for the call at 104 and one for the call at 108.
    EXPECT_EQ(logs.count_prefix("Field \"note\" does not seem indexed."), 2U);
  }
  // Indexed, but no document used it: empty, with the field's own option.
  auto attrs = reader->inverted_index(kAttrs);
  ASSERT_TRUE(attrs.has_value());
  // The empty reader still carries the option that segment_schema gives attrs' indexing.
  EXPECT_EQ((*attrs)->record_option(), IndexRecordOption::WithFreqsAndPositions);
  EXPECT_EQ((*attrs)->terms().num_terms(), 0U);

  // note records no norms, so this is a Schema error rather than an empty reader.
  auto no_norms = reader->get_fieldnorms_reader(kNote);
  ASSERT_FALSE(no_norms.has_value());
  EXPECT_EQ(no_norms.error().to_string(),
            "Schema error: 'Field norm not found for field \"note\". Was the field set to record norm during "
            "indexing?'");
}

// Opening does not read the positions file. The failure only appears when a field with positions
// is asked for, and it is reported as DataCorruption.
TEST(SegmentReader, MissingPositionsOpenButFailTheFieldsWithPostings) {
  SegmentFixture fixture;
  auto [segment, opstamps] = fixture.write({titled("a", 1)});
  std::filesystem::remove(fixture.dir() / segment.relative_path(SegmentFileKind::PositionsFile));
  auto reader = SegmentReader::open(segment);
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  auto title = reader->inverted_index(kTitle);
  // title records positions, so its postings cannot be opened without them.
  ASSERT_FALSE(title.has_value());
  ASSERT_EQ(title.error().kind(), SarvikError::Kind::DataCorruption);
  EXPECT_EQ(title.error().as_data_corruption()->comment(),
            "Failed to open field \"title\"'s positions in the composite file. Has the schema been modified?");
}

// The composite file itself is well formed, so opening succeeds. Looking up rank's missing
// sub-file is what fails.
TEST(SegmentReader, TermDictionaryMissingBesidePostingsIsCorruption) {
  SegmentFixture fixture;
  auto [segment, opstamps] = fixture.write({titled("a", 1)});
  // A ".term" composite file without any sub-file.
  {
    const auto name = segment.relative_path(SegmentFileKind::TermDictionaryFile);
    std::filesystem::remove(fixture.dir() / name);
    auto file = fixture.index().directory().open_write(name);
    ASSERT_TRUE(file.has_value());
    CompositeWrite composite(std::move(*file));
    // Closing with no sub-files written leaves an empty composite index.
    ASSERT_TRUE(std::move(composite).close().has_value());
  }
  auto reader = SegmentReader::open(segment);
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  // rank is indexed, so it has postings but no term dictionary entry here.
  auto rank = reader->inverted_index(kRank);
  ASSERT_FALSE(rank.has_value());
  EXPECT_EQ(rank.error().as_data_corruption()->comment(),
            "Failed to open field \"rank\"'s term dictionary in the composite file. Has the schema been modified?");
}

// Absent files fail the open with OpenReadError, and garbage content fails it with IoError.
// PositionsFile is not among the removals because a missing positions file still opens, as the
// test above shows.
TEST(SegmentReader, MissingOrDamagedFilesGiveTheirErrors) {
  struct Case {
    SegmentFileKind kind;
    bool remove;  // else replaced by a finished file of garbage
    SarvikError::Kind expected;
  };
  const Case cases[] = {
      {SegmentFileKind::TermDictionaryFile, true, SarvikError::Kind::OpenReadError},
      {SegmentFileKind::DocStoreFile, true, SarvikError::Kind::OpenReadError},
      {SegmentFileKind::PostingsFile, true, SarvikError::Kind::OpenReadError},
      {SegmentFileKind::FastFieldsFile, true, SarvikError::Kind::OpenReadError},
      {SegmentFileKind::FieldNormsFile, true, SarvikError::Kind::OpenReadError},
      {SegmentFileKind::TermDictionaryFile, false, SarvikError::Kind::IoError},
      {SegmentFileKind::PostingsFile, false, SarvikError::Kind::IoError},
      {SegmentFileKind::PositionsFile, false, SarvikError::Kind::IoError},
      {SegmentFileKind::FieldNormsFile, false, SarvikError::Kind::IoError},
      {SegmentFileKind::FastFieldsFile, false, SarvikError::Kind::IoError},
  };
  for (const Case& c : cases) {
    // A fresh index per case, so one damaged file cannot affect the next case.
    SegmentFixture fixture;
    auto [segment, opstamps] = fixture.write({titled("a", 1), titled("b", 2)});
    if (c.remove) {
      std::filesystem::remove(fixture.dir() / segment.relative_path(c.kind));
    } else {
      // The same nine bytes replace each kind; every listed kind expects IoError.
      rewrite_file(fixture, segment, c.kind, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f});
    }
    auto reader = SegmentReader::open(segment);
    // The streamed path names which case failed.
    ASSERT_FALSE(reader.has_value()) << segment.relative_path(c.kind);
    EXPECT_EQ(reader.error().kind(), c.expected) << segment.relative_path(c.kind) << " "
                                                 << reader.error().to_string();
  }

  // A file cut short loses its footer.
  SegmentFixture fixture;
  auto [segment, opstamps] = fixture.write({titled("a", 1)});
  // Cut to 10 bytes. This fails like a missing file, with OpenReadError, not IoError.
  std::filesystem::resize_file(fixture.dir() / segment.relative_path(SegmentFileKind::PostingsFile), 10);
  auto truncated = SegmentReader::open(segment);
  ASSERT_FALSE(truncated.has_value());
  EXPECT_EQ(truncated.error().kind(), SarvikError::Kind::OpenReadError);

  // Fast fields of another segment's document count.
  {
    // One index holds a 1-document and a 2-document segment. The 1-document fast fields are copied
    // into the 2-document segment, and the count mismatch is reported as DataCorruption.
    SegmentFixture other;
    auto [one_doc, one_stamps] = other.write({titled("a", 1)});
    auto [two_docs, two_stamps] = other.write({titled("a", 1), titled("b", 2)});
    auto body = one_doc.open_read(SegmentFileKind::FastFieldsFile)->read_bytes();
    ASSERT_TRUE(body.has_value());
    rewrite_file(other, two_docs, SegmentFileKind::FastFieldsFile,
                 std::vector<std::uint8_t>(body->as_slice().begin(), body->as_slice().end()));
    auto mismatched = SegmentReader::open(two_docs);
    ASSERT_FALSE(mismatched.has_value());
    EXPECT_EQ(mismatched.error().kind(), SarvikError::Kind::DataCorruption) << mismatched.error().to_string();
  }

  // The delete file that the meta names: missing, then of another segment's size.
  SegmentFixture intact;
  auto [written, stamps] = intact.write({titled("a", 1)});
  // The meta names 1 deletion at opstamp 4, but no delete file was written, so the open fails with
  // OpenReadError.
  const Segment with_deletes = written.with_meta(written.meta().with_delete_meta(1, 4));
  auto no_delete_file = SegmentReader::open(with_deletes);
  ASSERT_FALSE(no_delete_file.has_value());
  EXPECT_EQ(no_delete_file.error().kind(), SarvikError::Kind::OpenReadError);
  // Sized with 5 rather than the segment's single document, so the reader refuses it as
  // DataCorruption.
  common::BitSet wrong_size = common::BitSet::with_max_value(5);
  common::VecWriter body;
  ASSERT_TRUE(wrong_size.serialize(body).has_value());
  rewrite_file(intact, with_deletes, SegmentFileKind::DeleteBitSetFile, body.bytes());
  auto mismatched = SegmentReader::open(with_deletes);
  ASSERT_FALSE(mismatched.has_value());
  EXPECT_EQ(mismatched.error().kind(), SarvikError::Kind::DataCorruption) << mismatched.error().to_string();
}

}  // namespace
}  // namespace sarvik
