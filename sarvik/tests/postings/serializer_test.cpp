/*
 * Checks the exact bytes the postings serializer writes for a single term and the dictionary entry
 * it records alongside. Each case goes through `write_one_term`, which opens a field, writes one
 * term's documents, and then closes the term, the field and the serializer in that order. The
 * result is compared after stripping the field's leading 8-byte token count. Further tests cover
 * several terms in one field and their order, the packed positions sub-file with its tail, a term
 * stored without frequencies in a field that has them, and the block-max pair taken from field
 * norms.
 */
#include "sarvik/postings/serializer.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "postings_test_util.hpp"

namespace sarvik {
namespace {

using testing::Bytes;
using testing::key;
using testing::SegmentFiles;

// Every test writes and reads field 0, so the helpers look up postings, positions and the
// dictionary through this one constant.
const Field kBodyField = Field::from_field_id(0);

// One posting as `write_doc` receives it. When positions are recorded the tests keep
// `deltas.size()` equal to `tf`, as `docs_range` and the tests that raise `tf` both do.
struct Doc {
  DocId doc;
  std::uint32_t tf = 1;
  std::vector<std::uint32_t> deltas = {};
};

// Builds `count` postings at first, first+step, and so on, each with `tf` zero deltas; for example
// (0, 128, 2) gives documents 0, 2, ..., 254 with tf 1.
std::vector<Doc> docs_range(DocId first, DocId count, DocId step = 1, std::uint32_t tf = 1) {
  std::vector<Doc> docs;
  for (DocId i = 0; i < count; ++i) docs.push_back({first + i * step, tf, std::vector<std::uint32_t>(tf, 0)});
  return docs;
}

/// Writes one term "t" of `docs` in a field of `option` and returns the field's files.
SegmentFiles write_one_term(IndexRecordOption option, const std::vector<Doc>& docs, bool term_freq = true,
                            std::optional<FieldNormReader> norms = std::nullopt, std::uint64_t total_tokens = 0) {
  SegmentFiles files;
  auto serializer = files.serializer(testing::text_schema(option));
  auto field = serializer.new_field(kBodyField, total_tokens, std::move(norms));
  EXPECT_TRUE(field.has_value());
  // The term is opened with its document count up front; `term_freq` false writes documents only,
  // even in a field whose option records frequencies.
  EXPECT_TRUE(field->new_term(key("t"), static_cast<std::uint32_t>(docs.size()), term_freq));
  for (const Doc& d : docs) field->write_doc(d.doc, d.tf, d.deltas);
  // The closes go from inner to outer: term, then the field (consumed by move), then the
  // serializer. The files are read only after the last one.
  EXPECT_TRUE(field->close_term());
  EXPECT_TRUE(std::move(*field).close());
  EXPECT_TRUE(std::move(serializer).close());
  return files;
}

/// The term's postings: the field's sub-file without its token count.
Bytes term_postings(const SegmentFiles& files) {
  // The first 8 bytes of the field's sub-file are its token count, written once per field before
  // any term, so dropping them leaves exactly the one term's postings.
  Bytes bytes = files.postings_bytes(kBodyField);
  return Bytes(bytes.begin() + 8, bytes.end());
}

// Joins byte pieces in order, so an expected layout can be written as a header followed by
// repeated packed bytes.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes repeat(std::uint8_t byte, std::size_t n) { return Bytes(n, byte); }

TEST(PostingsFormat, SmallTermsHaveTheirExactBytes) {
  struct Case {
    const char* name;
    IndexRecordOption option;
    std::vector<Doc> docs;
    Bytes expected;
  };
  const auto basic = IndexRecordOption::Basic;
  const auto freq = IndexRecordOption::WithFreqs;
  const auto pos = IndexRecordOption::WithFreqsAndPositions;
  // Every-other documents 0, 2, ..., 254: strict deltas 0, 1, 1, ... pack at width 1.
  const Bytes width_one_block = cat({{0xFE, 0xFF, 0xFF, 0xFF}, repeat(0xFF, 12)});
  // The cases straddle the 128-document block. 127 documents stay entirely in the tail, 128 fill
  // exactly one block, and 129 add one tail delta. The last case puts document 200 after the block
  // 0..127, so its tail delta counts from 127.
  const std::vector<Case> cases = {
      {"one document", basic, {{5}}, {0x85}},
      {"one document with its frequency", freq, {{5, 3}}, {0x85, 0x83}},
      {"127 documents: tail only", basic, docs_range(0, 127), cat({{0x80}, repeat(0x81, 126)})},
      {"128 documents from 0: width 0, no tail", basic, docs_range(0, 128), {0x85, 0x7F, 0, 0, 0, 0x40}},
      {"129 documents: one tail delta", basic, docs_range(0, 129), {0x85, 0x7F, 0, 0, 0, 0x40, 0x81}},
      {"a packed doc block", basic, docs_range(0, 128, 2), cat({{0x85, 0xFE, 0, 0, 0, 0x41}, width_one_block})},
      // Without field norms the block-max pair is (0, highest frequency).
      {"frequencies all one: empty tf block", freq, docs_range(0, 128),
       {0x88, 0x7F, 0, 0, 0, 0x40, 0x00, 0x00, 0x01}},
      {"frequencies two: tf width one", freq, docs_range(0, 128, 1, 2),
       cat({{0x88, 0x7F, 0, 0, 0, 0x40, 0x01, 0x00, 0x02}, repeat(0xFF, 16)})},
      {"positions: tf sum in the skip entry", pos, docs_range(0, 128),
       {0x8C, 0x7F, 0, 0, 0, 0x40, 0x00, 0x80, 0, 0, 0, 0x00, 0x01}},
      {"tail after a block counts from the block's last doc", freq,
       [] {
         auto d = docs_range(0, 128);
         d.push_back({200, 1, {0}});
         return d;
       }(),
       {0x88, 0x7F, 0, 0, 0, 0x40, 0x00, 0x00, 0x01, 0xC9, 0x81}},
  };
  // The dictionary entry must give the document count as doc_freq and a postings range starting at
  // 0 that covers exactly the expected bytes, because the term is the field's only one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SegmentFiles files = write_one_term(c.option, c.docs);
    EXPECT_EQ(term_postings(files), c.expected);
    auto info = files.dictionary(kBodyField).get(key("t"));
    ASSERT_TRUE(info.has_value() && info->has_value());
    EXPECT_EQ((*info)->doc_freq, c.docs.size());
    EXPECT_EQ((*info)->postings_range, (common::ByteRange{0, c.expected.size()}));
  }
}

TEST(PostingsFormat, FieldStartsWithItsTokenCountAndTermsFollowEachOther) {
  SegmentFiles files;
  auto serializer = files.serializer(testing::text_schema(IndexRecordOption::Basic));
  auto field = serializer.new_field(kBodyField, 0x0102, std::nullopt);
  ASSERT_TRUE(field);
  ASSERT_TRUE(field->new_term(key("a"), 1, false));
  field->write_doc(3, 1, {});
  ASSERT_TRUE(field->close_term());
  ASSERT_TRUE(field->new_term(key("b"), 2, false));
  field->write_doc(1, 1, {});
  field->write_doc(300, 1, {});
  ASSERT_TRUE(field->close_term());
  // Reopening "a" after "b" is refused with an Other-kind error, and the field still closes
  // normally afterwards.
  const auto out_of_order = field->new_term(key("a"), 1, false);
  ASSERT_FALSE(out_of_order.has_value());
  EXPECT_EQ(out_of_order.error().kind(), common::IoErrorKind::Other);
  ASSERT_TRUE(std::move(*field).close());
  ASSERT_TRUE(std::move(serializer).close());

  // The token count 0x0102 passed to new_field fills the first 8 bytes. Term a's postings follow
  // it, and b's come directly after.
  EXPECT_EQ(files.postings_bytes(kBodyField), (Bytes{0x02, 0x01, 0, 0, 0, 0, 0, 0, 0x83, 0x81, 0x2B, 0x82}));
  // A field without positions has an empty positions sub-file.
  EXPECT_EQ(files.positions_bytes(kBodyField), Bytes{});
  const auto dict = files.dictionary(kBodyField);
  // Ranges are relative to the bytes after the token count: a occupies [0, 1) and b starts at 1
  // where a ended. The positions ranges stay {0, 0} because this field records none.
  EXPECT_EQ(dict.get(key("a"))->value(), (TermInfo{1, {0, 1}, {0, 0}}));
  EXPECT_EQ(dict.get(key("b"))->value(), (TermInfo{2, {1, 4}, {0, 0}}));
}

TEST(PostingsFormat, PositionsPackFullBlocksAndEndWithVIntTail) {
  std::vector<std::uint32_t> deltas(200);
  // Deltas cycle through 0..6, so the full block needs 3 bits per value.
  for (std::uint32_t i = 0; i < 200; ++i) deltas[i] = i % 7;
  const SegmentFiles files = write_one_term(IndexRecordOption::WithFreqsAndPositions, {{4, 200, deltas}});
  const Bytes positions = files.positions_bytes(kBodyField);
  // Block count 1, width 3 (values up to 6), 48 packed bytes, 72 one-byte VInts.
  ASSERT_EQ(positions.size(), 1u + 1 + 48 + 72);
  EXPECT_EQ(positions[0], 0x81);
  EXPECT_EQ(positions[1], 3);
  // The tail starts at offset 50, right after the two header bytes and the 48 packed bytes, and
  // replays deltas 128 through 199.
  for (std::size_t i = 0; i < 72; ++i) EXPECT_EQ(positions[50 + i], 0x80 | deltas[128 + i]) << i;
  EXPECT_EQ(files.dictionary(kBodyField).get(key("t"))->value().positions_range, (common::ByteRange{0, positions.size()}));
}

TEST(PostingsFormat, TermWithoutFrequenciesInAFieldWithThem) {
  // A JSON number in a field recording positions: documents only, and its
  // positions are the single byte 0x80.
  auto docs = docs_range(0, 200);
  for (auto& d : docs) {
    // A tf of 0 with no deltas is how a document-only posting reaches `write_doc` here.
    d.tf = 0;
    d.deltas.clear();
  }
  const SegmentFiles files = write_one_term(IndexRecordOption::WithFreqsAndPositions, docs, /*term_freq=*/false);
  const Bytes postings = term_postings(files);
  // 5-byte skip entry, empty doc block, 72 tail docs and no tail frequencies.
  EXPECT_EQ(postings, cat({{0x85, 0x7F, 0, 0, 0, 0x40}, repeat(0x81, 72)}));
  EXPECT_EQ(files.positions_bytes(kBodyField), Bytes{0x80});

  // Read back in the field's own option: the short skip entries make the term
  // "basic", so its frequencies read 1 and it has no positions.
  auto cursor = files.reader(kBodyField, IndexRecordOption::WithFreqsAndPositions)
                      .read_postings(key("t"), IndexRecordOption::WithFreqsAndPositions);
  ASSERT_TRUE(cursor && cursor->has_value());
  EXPECT_EQ((*cursor)->block_cursor().freq_read_mode(), FreqReadMode::NoFreq);
  // The vector is seeded with a value so that the check below shows `positions()` clears it rather
  // than leaving it untouched.
  std::vector<std::uint32_t> positions{7};
  for (DocId d = 0; d < 200; ++d) {
    ASSERT_EQ((*cursor)->doc(), d);
    EXPECT_EQ((*cursor)->term_frequency(), 1u);
    (*cursor)->positions(positions);
    EXPECT_TRUE(positions.empty());
    (*cursor)->advance();
  }
  // Once all 200 postings have been read, doc() reports DOC_ID_END.
  EXPECT_EQ((*cursor)->doc(), DOC_ID_END);
}

TEST(PostingsFormat, BlockMaxPairIsTheBestTermFrequencyFactor) {
  std::vector<std::uint8_t> norms(128, 20);
  norms[60] = 3;  // the shortest document gives the best factor at equal tf
  auto docs = docs_range(0, 128);
  {
    // Both writes use the same norms and token count, so only the change to document 90's
    // frequency can move the pair.
    const SegmentFiles files = write_one_term(IndexRecordOption::WithFreqs, docs, true,
                                              FieldNormReader::for_bytes(common::OwnedBytes(norms)), 128 * 20);
    const Bytes postings = term_postings(files);
    // Bytes 7 and 8 of the postings hold the block-max pair (field-norm byte, frequency). With
    // every tf at 1, document 60's norm of 3 gives the best factor, so the pair is (3, 1).
    EXPECT_EQ((Bytes{postings[7], postings[8]}), (Bytes{3, 1}));
  }
  docs[90].tf = 300;  // a frequency of 300 outweighs the length and is stored as 255
  docs[90].deltas.assign(300, 0);
  {
    const SegmentFiles files = write_one_term(IndexRecordOption::WithFreqs, docs, true,
                                              FieldNormReader::for_bytes(common::OwnedBytes(norms)), 128 * 20);
    const Bytes postings = term_postings(files);
    EXPECT_EQ((Bytes{postings[7], postings[8]}), (Bytes{20, 255}));
  }
  {
    // Without a field-norm reader every length is the same: (0, highest tf).
    docs[90].tf = 7;
    docs[90].deltas.assign(7, 0);
    // No norm reader is passed here, so the pair's first byte is 0 and its second is the block's
    // highest tf, 7.
    const SegmentFiles files = write_one_term(IndexRecordOption::WithFreqs, docs, true);
    const Bytes postings = term_postings(files);
    EXPECT_EQ((Bytes{postings[7], postings[8]}), (Bytes{0, 7}));
  }
}

}  // namespace
}  // namespace sarvik
