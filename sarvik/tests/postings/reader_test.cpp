/*
 * Tests reading postings back. write_terms drives the field serializer directly: new_field, then
 * new_term, write_doc per document and close_term for each term, then closing the field and the
 * serializer. The tests open the result as SegmentPostings, BlockSegmentPostings or
 * PositionReader. They check every record option against every requested one, seeks within and
 * across blocks of 128 documents, and block-max score bounds. They also check counts under
 * deletions, empty readers, and damaged bytes that must fail at open or read as zeros. Random data
 * comes from fixed seeds, so failures repeat.
 */
#include "sarvik/postings/inverted_index_reader.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "postings_test_util.hpp"

namespace sarvik {
namespace {

using testing::Bytes;
using testing::key;
using testing::SegmentFiles;

// Field id 0 is the single "body" field of text_schema.
const Field kBody = Field::from_field_id(0);

struct Posting {
  DocId doc;
  std::uint32_t tf;
  std::vector<std::uint32_t> positions;  // ascending
};

// Documents start at 0 to 2 and grow by 1 to max_gap, so ids strictly increase. Each posting has
// tf 1 to 6, and its positions start at 0 to 3 and rise by 1 to 300.
std::vector<Posting> random_postings(std::mt19937& rng, std::size_t n, std::uint32_t max_gap) {
  std::vector<Posting> out;
  DocId doc = static_cast<DocId>(rng() % 3);
  for (std::size_t i = 0; i < n; ++i) {
    Posting p{doc, static_cast<std::uint32_t>(1 + rng() % 6), {}};
    auto pos = static_cast<std::uint32_t>(rng() % 4);
    for (std::uint32_t k = 0; k < p.tf; ++k) {
      p.positions.push_back(pos);
      pos += static_cast<std::uint32_t>(1 + rng() % 300);
    }
    out.push_back(p);
    doc += static_cast<DocId>(1 + rng() % max_gap);
  }
  return out;
}

/// Writes terms "t0", "t1", ... of a field with `option`; field norms of
/// `max_doc` documents when given.
// The name of the t-th term, "t<t>". Appended: g++ 12 Release warns (-Wrestrict) on "t" + text.
std::string term_name(std::size_t t) {
  // Gives "t0", "t1" and so on; the round-trip tests look terms up by the same names.
  std::string name = "t";
  name += std::to_string(t);
  return name;
}

SegmentFiles write_terms(IndexRecordOption option, const std::vector<std::vector<Posting>>& terms) {
  SegmentFiles files;
  auto serializer = files.serializer(testing::text_schema(option));
  // 1000 is the field's token count, which the reader returns as total_num_tokens; nullopt passes
  // no field norm reader.
  auto field = serializer.new_field(kBody, 1000, std::nullopt);
  EXPECT_TRUE(field);
  for (std::size_t t = 0; t < terms.size(); ++t) {
    const std::string name = term_name(t);
    // The document count given here is the number of postings that follow for this term.
    EXPECT_TRUE(field->new_term(key(name), static_cast<std::uint32_t>(terms[t].size()), true));
    for (const Posting& p : terms[t]) {
      // Positions become gaps from the previous one, with the first measured from 0; for example
      // {2, 5, 9} becomes {2, 3, 4}.
      std::vector<std::uint32_t> deltas;
      std::uint32_t previous = 0;
      for (std::uint32_t pos : p.positions) {
        deltas.push_back(pos - previous);
        previous = pos;
      }
      field->write_doc(p.doc, p.tf, deltas);
    }
    EXPECT_TRUE(field->close_term());
  }
  // The field is closed before the serializer.
  EXPECT_TRUE(std::move(*field).close());
  EXPECT_TRUE(std::move(serializer).close());
  return files;
}

SegmentPostings open_postings(const InvertedIndexReader& reader, std::string_view term, IndexRecordOption requested) {
  // Both the lookup result and the found term info must be present.
  auto info = reader.terms().get(key(term));
  EXPECT_TRUE(info.has_value() && info->has_value());
  // The requested option may be lower than what the field recorded.
  auto postings = reader.read_postings_from_terminfo(**info, requested);
  EXPECT_TRUE(postings.has_value());
  return std::move(*postings);
}

TEST(PostingsReader, RoundTripsEveryRecordOptionAndEveryRequest) {
  std::mt19937 rng(42);
  std::vector<std::vector<Posting>> terms;
  // The sizes sit around multiples of 128 (127, 128, 129, 255, 256) so that full blocks, tails and
  // their boundaries are all exercised.
  for (std::size_t n : {1, 2, 127, 128, 129, 255, 256, 300, 1000}) terms.push_back(random_postings(rng, n, 40));
  const IndexRecordOption options[] = {IndexRecordOption::Basic, IndexRecordOption::WithFreqs,
                                       IndexRecordOption::WithFreqsAndPositions};
  for (IndexRecordOption field_option : options) {
    const SegmentFiles files = write_terms(field_option, terms);
    const InvertedIndexReader reader = files.reader(kBody, field_option);
    // This is the 1000 passed to new_field, not the number of postings written.
    EXPECT_EQ(reader.total_num_tokens(), 1000u);
    for (IndexRecordOption requested : options) {
      // std::min takes the lesser option, so asking for positions on a WithFreqs field yields
      // frequencies only.
      const IndexRecordOption effective = std::min(field_option, requested);
      for (std::size_t t = 0; t < terms.size(); ++t) {
        SCOPED_TRACE(::testing::Message() << "field " << int(field_option) << " requested " << int(requested)
                                        << " term " << t);
        SegmentPostings postings = open_postings(reader, term_name(t), requested);
        EXPECT_EQ(postings.doc_freq(), terms[t].size());
        std::vector<std::uint32_t> positions;
        for (const Posting& p : terms[t]) {
          ASSERT_EQ(postings.doc(), p.doc);
          // When frequencies were not kept or not asked for, every document reads as tf 1.
          EXPECT_EQ(postings.term_frequency(), has_freq(effective) ? p.tf : 1u);
          // Each position is returned shifted by the offset 10; the list stays empty when
          // positions are not available.
          postings.positions_with_offset(10, positions);
          std::vector<std::uint32_t> expected;
          if (has_positions(effective)) {
            for (std::uint32_t pos : p.positions) expected.push_back(pos + 10);
          }
          EXPECT_EQ(positions, expected);
          postings.advance();
        }
        // After the last document the cursor stays on DOC_ID_END, and advancing again does not
        // move it.
        EXPECT_EQ(postings.doc(), DOC_ID_END);
        EXPECT_EQ(postings.advance(), DOC_ID_END);
      }
    }
  }
}

TEST(PostingsReader, SeeksToEveryDocumentAndPastTheEnd) {
  std::mt19937 rng(3);
  // 700 documents with gaps of 1 to 9, so they span several full blocks and a tail.
  const auto term = random_postings(rng, 700, 9);
  const SegmentFiles files = write_terms(IndexRecordOption::WithFreqsAndPositions, {term});
  const InvertedIndexReader reader = files.reader(kBody, IndexRecordOption::WithFreqsAndPositions);
  std::vector<std::uint32_t> positions;
  // Indices advance by 1 to 5 at random, and a fresh cursor is opened each time so every seek
  // starts from the first document.
  for (std::size_t i = 0; i < term.size(); i += 1 + rng() % 5) {
    SegmentPostings postings = open_postings(reader, "t0", IndexRecordOption::WithFreqsAndPositions);
    // Exact target, and the gap just before it.
    EXPECT_EQ(postings.seek(term[i].doc), term[i].doc);
    EXPECT_EQ(postings.term_frequency(), term[i].tf);
    postings.positions(positions);
    EXPECT_EQ(positions, term[i].positions);
    EXPECT_EQ(postings.seek(term[i].doc), term[i].doc) << "seeking the current document does not move";
    if (i + 1 < term.size()) {
      // Ids strictly increase, so one past the current document lands on the next posting.
      EXPECT_EQ(postings.seek(term[i].doc + 1), term[i + 1].doc);
      postings.positions(positions);
      EXPECT_EQ(positions, term[i + 1].positions);
    }
  }
  SegmentPostings postings = open_postings(reader, "t0", IndexRecordOption::Basic);
  // Seeking past the last document, or to DOC_ID_END itself, ends the cursor.
  EXPECT_EQ(postings.seek(term.back().doc + 1), DOC_ID_END);
  EXPECT_EQ(postings.seek(DOC_ID_END), DOC_ID_END);
}

TEST(PostingsReader, SeekPassesBlocksByTheirSkipEntries) {
  std::vector<Posting> term;
  // Every third id from 0 to 2997, so the block boundaries are at known documents.
  for (DocId d = 0; d < 1000; ++d) term.push_back({d * 3, 1, {0}});
  const SegmentFiles files = write_terms(IndexRecordOption::WithFreqs, {term});
  const InvertedIndexReader reader = files.reader(kBody, IndexRecordOption::WithFreqs);
  SegmentPostings postings = open_postings(reader, "t0", IndexRecordOption::WithFreqs);
  // Index 261 is doc 783. The previous block ends at index 255 (doc 765) and this block at index
  // 383 (doc 1149).
  const DocId target = term[2 * 128 + 5].doc;  // in the third block
  EXPECT_EQ(postings.seek(target), target);
  EXPECT_EQ(postings.block_cursor().skip_reader().last_doc_in_previous_block(), term[2 * 128 - 1].doc);
  EXPECT_EQ(postings.block_cursor().block_last_doc(), term[3 * 128 - 1].doc);
}

TEST(PostingsReader, BlockCursorWalksFullBlocksThenTheTail) {
  std::vector<Posting> term;
  // Documents 0, 2, …, 598 with tf cycling 1, 2, 3; the positions are filled only to keep tf and
  // positions consistent.
  for (DocId d = 0; d < 300; ++d) term.push_back({d * 2, 1 + d % 3, {}});
  for (auto& p : term) p.positions.assign(p.tf, 0);
  const SegmentFiles files = write_terms(IndexRecordOption::WithFreqs, {term});
  const InvertedIndexReader reader = files.reader(kBody, IndexRecordOption::WithFreqs);
  auto info = reader.terms().get(key("t0"))->value();
  auto cursor = reader.read_block_postings_from_terminfo(info, IndexRecordOption::WithFreqs);
  ASSERT_TRUE(cursor);
  std::vector<std::size_t> block_sizes;
  std::size_t seen = 0;
  while (!cursor->block_docs().empty()) {
    block_sizes.push_back(cursor->block_docs().size());
    for (std::size_t i = 0; i < cursor->block_docs().size(); ++i, ++seen) {
      EXPECT_EQ(cursor->block_docs()[i], term[seen].doc);
      EXPECT_EQ(cursor->block_freqs()[i], term[seen].tf);
    }
    cursor->next_block();
  }
  // 300 documents make two full blocks of 128 and a tail of 300 - 256 = 44.
  EXPECT_EQ(block_sizes, (std::vector<std::size_t>{128, 128, 44}));
  // Once past the tail, the last-doc value becomes DOC_ID_END.
  EXPECT_EQ(cursor->block_last_doc(), DOC_ID_END);
}

TEST(PostingsReader, BlockMaxScoreBoundsEveryBlock) {
  std::mt19937 rng(11);
  const std::uint32_t max_doc = 2000;
  std::vector<std::uint8_t> norms(max_doc);
  // Each document gets a random norm byte from 0 to 59.
  for (auto& n : norms) n = static_cast<std::uint8_t>(rng() % 60);
  std::vector<Posting> term;
  for (DocId d = 0; d < max_doc; d += 1 + rng() % 5) {
    term.push_back({d, 1 + static_cast<std::uint32_t>(rng() % 8), {}});
  }
  term[5].tf = 400;  // stored as 255, read back as 2^32 - 1
  const auto norm_reader = FieldNormReader::for_bytes(common::OwnedBytes(norms));
  SegmentFiles files;
  {
    auto serializer = files.serializer(testing::text_schema(IndexRecordOption::WithFreqs));
    // 30 * max_doc tokens over max_doc documents makes an average length of 30, which is the
    // average the weight below is built with.
    auto field = serializer.new_field(kBody, 30 * max_doc, norm_reader);
    ASSERT_TRUE(field->new_term(key("t0"), static_cast<std::uint32_t>(term.size()), true));
    for (const auto& p : term) field->write_doc(p.doc, p.tf, {});
    ASSERT_TRUE(field->close_term());
    ASSERT_TRUE(std::move(*field).close());
    ASSERT_TRUE(std::move(serializer).close());
  }
  const auto weight = Bm25Weight::for_one_term(term.size(), max_doc, 30.0f);
  const InvertedIndexReader reader = files.reader(kBody, IndexRecordOption::WithFreqs);
  auto cursor = reader.read_block_postings_from_terminfo(reader.terms().get(key("t0"))->value(),
                                                         IndexRecordOption::WithFreqs);
  ASSERT_TRUE(cursor);
  std::size_t seen = 0;
  while (!cursor->block_docs().empty()) {
    float best = 0;
    for (std::size_t i = 0; i < cursor->block_docs().size(); ++i, ++seen) {
      // The true best score of the block, from each document's norm and its real tf.
      best = std::max(best, weight.score(norms[term[seen].doc], term[seen].tf));
    }
    const float bound = cursor->block_max_score(norm_reader, weight);
    // The block bound must never fall below the best actual score.
    EXPECT_GE(bound, best);
    if (seen <= 128) {
      // tf 400 is stored as 255, which reads as the u32 maximum: the bound
      // is the saturated score of that document, above its real score by
      // tf / (tf + k) at tf 400 only (k is below 3 at these lengths).
      EXPECT_LE(bound, best * (1.0f + 3.0f / 400.0f)) << "tf 255 reads as the u32 maximum";
    } else if (cursor->block_docs().size() == 128) {
      // The segment's own average: the stored pair is the best document,
      // widened by the rounding margin only.
      EXPECT_LE(bound, best * (1.0f + 1.0f / 32768.0f)) << "full block";
    } else {
      EXPECT_EQ(bound, best) << "loaded tail: the best decoded document";
    }
    cursor->next_block();
  }
  // Searched beside longer or shorter documents (another average than the
  // segment's 30), every block's bound still holds.
  for (const float search_average : {3.0f, 10.0f, 29.0f, 31.0f, 90.0f, 1000.0f}) {
    const auto other = Bm25Weight::for_one_term(term.size(), max_doc, search_average);
    auto blocks = reader.read_block_postings_from_terminfo(reader.terms().get(key("t0"))->value(),
                                                           IndexRecordOption::WithFreqs);
    // first is the index of the block's first posting, moving 128 per block.
    for (std::size_t first = 0; !blocks->block_docs().empty(); first += 128, blocks->next_block()) {
      float other_best = 0;
      for (std::size_t i = first; i < first + blocks->block_docs().size(); ++i) {
        other_best = std::max(other_best, other.score(norms[term[i].doc], term[i].tf));
      }
      // 30.0f is passed as the segment's own average, beside a weight built for a different one.
      EXPECT_GE(blocks->block_max_score(norm_reader, other, 30.0f), other_best) << search_average << " " << first;
    }
  }
  // A tail not loaded yet is bounded by the weight's ceiling, not cached.
  auto fresh = reader.read_block_postings_from_terminfo(reader.terms().get(key("t0"))->value(),
                                                        IndexRecordOption::WithFreqs);
  // Seeking to DOC_ID_END moves to the tail without decoding it.
  fresh->seek_block(DOC_ID_END);
  EXPECT_FALSE(fresh->block_is_loaded());
  // An unloaded block is bounded by the weight's ceiling.
  EXPECT_EQ(fresh->block_max_score(norm_reader, weight), weight.score_ceiling());
  fresh->load_block();
  // Once the tail is decoded, its bound drops below the ceiling.
  EXPECT_LT(fresh->block_max_score(norm_reader, weight), weight.score_ceiling());
}

TEST(PostingsReader, DocFreqGivenDeletesCountsAliveDocumentsFromTheCurrentOne) {
  std::vector<Posting> term;
  // 400 consecutive documents 0 to 399.
  for (DocId d = 0; d < 400; ++d) term.push_back({d, 1, {0}});
  const SegmentFiles files = write_terms(IndexRecordOption::Basic, {term});
  SegmentPostings postings =
      open_postings(files.reader(kBody, IndexRecordOption::Basic), "t0", IndexRecordOption::Basic);
  struct EvenAlive {
    bool is_alive(DocId d) const { return d % 2 == 0; }
  };
  // Half of the 400 ids are even.
  EXPECT_EQ(postings.doc_freq_given_deletes(EvenAlive{}), 200u);
  postings.seek(301);
  // From 301 on, the even ids are 302 to 398: (398 - 302) / 2 + 1 = 49.
  EXPECT_EQ(postings.doc_freq_given_deletes(EvenAlive{}), 49u);
  EXPECT_EQ(postings.doc(), 301u) << "the count works on a copy";
}

TEST(PostingsReader, EmptyCursorsStandOnTerminated) {
  SegmentPostings postings = SegmentPostings::empty();
  EXPECT_EQ(postings.doc(), DOC_ID_END);
  EXPECT_EQ(postings.advance(), DOC_ID_END);
  EXPECT_EQ(postings.seek(5), DOC_ID_END);
  EXPECT_EQ(postings.size_hint(), 0u);
  const auto reader = InvertedIndexReader::empty(IndexRecordOption::Basic);
  EXPECT_EQ(reader.total_num_tokens(), 0u);
  EXPECT_EQ(reader.terms().num_terms(), 0u);
}

// ------------------------------------------------------------ damaged bytes

TEST(PostingsReader, DamagedPostingsAreErrorsNeverReadsOutside) {
  std::vector<Posting> term;
  for (DocId d = 0; d < 300; ++d) term.push_back({d * 5, 2, {0, 1}});
  const SegmentFiles files = write_terms(IndexRecordOption::WithFreqs, {term});
  const InvertedIndexReader reader = files.reader(kBody, IndexRecordOption::WithFreqs);
  // The term's offsets within the field's postings sub-file.
  const TermInfo info = reader.terms().get(key("t0"))->value();
  const Bytes good = SegmentFiles::read(SegmentFiles::sub_file(files.postings, kBody));
  // The term's bytes start 8 bytes into the sub-file, past the point postings_range counts from.
  const Bytes term_bytes(good.begin() + 8 + static_cast<std::ptrdiff_t>(info.postings_range.start),
                         good.begin() + 8 + static_cast<std::ptrdiff_t>(info.postings_range.end));

  // Decodes the given bytes as the term's postings, with both the field's and the requested option
  // set to WithFreqs.
  auto open = [&](Bytes bytes, std::uint32_t doc_freq) {
    return BlockSegmentPostings::open_bytes(doc_freq, common::OwnedBytes(std::move(bytes)),
                                            IndexRecordOption::WithFreqs, IndexRecordOption::WithFreqs);
  };
  // The undamaged bytes open with their true count of 300 documents.
  ASSERT_TRUE(open(term_bytes, 300));
  // Every truncation fails cleanly, except the one right after the tail
  // documents: a tail without frequencies is a legal form (44 one-byte tfs).
  const std::size_t docs_only = term_bytes.size() - 44;
  EXPECT_TRUE(open(Bytes(term_bytes.begin(), term_bytes.begin() + static_cast<std::ptrdiff_t>(docs_only)), 300));
  for (std::size_t len = 0; len < term_bytes.size(); ++len) {
    if (len == docs_only) continue;
    EXPECT_FALSE(open(Bytes(term_bytes.begin(), term_bytes.begin() + static_cast<std::ptrdiff_t>(len)), 300))
        << "cut at " << len;
  }
  // A skip length past the end, a doc width above 32, a tf width above 32.
  Bytes bad = term_bytes;
  bad[0] = 0xFF;
  EXPECT_FALSE(open(bad, 300));
  bad = term_bytes;
  bad[1 + 4] = 0x40 | 33;
  EXPECT_FALSE(open(bad, 300));
  bad = term_bytes;
  bad[1 + 5] = 40;
  EXPECT_FALSE(open(bad, 300));
  // A document count that claims more blocks than the skip data holds.
  EXPECT_FALSE(open(term_bytes, 1000));
  // A skip length that is not a VInt.
  const auto unreadable = open(Bytes{0x01, 0x02}, 200);
  ASSERT_FALSE(unreadable);
  // The error text of a VInt cut off at the end of the buffer.
  EXPECT_EQ(unreadable.error().to_string(), "Reach end of buffer while reading VInt");

  // A term range outside the field's postings.
  TermInfo outside = info;
  // The end is set to the full sub-file size, which runs 8 bytes beyond the last offset
  // postings_range can address.
  outside.postings_range = {info.postings_range.start, good.size()};
  EXPECT_FALSE(reader.read_postings_from_terminfo(outside, IndexRecordOption::WithFreqs));
  // A postings sub-file shorter than its token count.
  auto short_reader = InvertedIndexReader::open(TermDictionary::empty(), common::FileSlice(Bytes{1, 2, 3}),
                                                common::FileSlice::empty(), IndexRecordOption::Basic);
  // Three bytes cannot hold the sub-file's leading token count, so opening fails.
  ASSERT_FALSE(short_reader);
  EXPECT_EQ(short_reader.error().to_string(), "failed to fill whole buffer");
}

TEST(PostingsReader, DamagedPositionsAreErrors) {
  std::vector<std::uint32_t> deltas(300, 3);
  // One document, id 0, with tf 300 at positions 0, 3, …, 897.
  const SegmentFiles files = write_terms(IndexRecordOption::WithFreqsAndPositions, {{{0, 300, [] {
                                                                                        std::vector<std::uint32_t> p;
                                                                                        for (std::uint32_t i = 0; i < 300; ++i) p.push_back(i * 3);
                                                                                        return p;
                                                                                      }()}}});
  const Bytes good = files.positions_bytes(kBody);
  ASSERT_TRUE(PositionReader::open(common::OwnedBytes(good)));
  // Tries every prefix of the positions bytes; when a prefix opens, a read of 300 deltas must
  // complete. Its values are not checked.
  for (std::size_t len = 0; len < good.size(); ++len) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len));
    auto reader = PositionReader::open(common::OwnedBytes(cut));
    // A cut inside the packed blocks or a VInt fails; a cut between tail
    // VInts leaves a shorter, well-formed tail.
    if (reader) {
      std::vector<std::uint32_t> out(300);
      reader->read(0, out);
    }
  }
  // Empty positions bytes do not open.
  EXPECT_FALSE(PositionReader::open(common::OwnedBytes(Bytes{})));
  EXPECT_FALSE(PositionReader::open(common::OwnedBytes(Bytes{0x85, 1, 2})));       // widths past the end
  EXPECT_FALSE(PositionReader::open(common::OwnedBytes(Bytes{0x81, 33})));         // width above 32
  EXPECT_FALSE(PositionReader::open(common::OwnedBytes(Bytes{0x81, 1, 0, 0})));    // block past the end
  EXPECT_FALSE(PositionReader::open(common::OwnedBytes(Bytes{0x80, 0x05})));       // tail VInt cut short
  // Reading past the term's deltas gives zeros, not bytes from elsewhere.
  auto reader = PositionReader::open(common::OwnedBytes(Bytes{0x80, 0x81, 0x82}));
  ASSERT_TRUE(reader);
  std::vector<std::uint32_t> out(4, 9);
  reader->read(0, out);
  // The read overwrote all four preset 9s.
  EXPECT_EQ(out, (std::vector<std::uint32_t>{1, 2, 0, 0}));
  // An offset far past the data gives only zeros.
  reader->read(1000, out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 0, 0, 0}));
}

TEST(PositionReader, ReadsAcrossBlocksAndRewinds) {
  std::vector<std::uint32_t> positions;
  // Positions rise by 2 with a repeating 0, 1, 2 bump: 0, 3, 6, 6, 9, 12, 12, … So the deltas
  // include zeros.
  for (std::uint32_t i = 0; i < 500; ++i) positions.push_back(i * 2 + (i % 3));
  // A single document, id 7, with 500 positions, which takes more than one block.
  const SegmentFiles files = write_terms(IndexRecordOption::WithFreqsAndPositions, {{{7, 500, positions}}});
  auto reader = PositionReader::open(common::OwnedBytes(files.positions_bytes(kBody)));
  ASSERT_TRUE(reader);
  std::vector<std::uint32_t> deltas(500);
  // Reading from offset 0 gives every delta; the first one, measured from 0, is not checked.
  reader->read(0, deltas);
  for (std::uint32_t i = 1; i < 500; ++i) ASSERT_EQ(deltas[i], positions[i] - positions[i - 1]);
  std::vector<std::uint32_t> window(200);
  // Starts mid-stream at delta 300 and reads the next 200.
  reader->read(300, window);
  EXPECT_EQ(window.front(), deltas[300]);
  reader->read(100, window);  // earlier: rewinds
  EXPECT_EQ(std::vector<std::uint32_t>(window.begin(), window.end()),
            std::vector<std::uint32_t>(deltas.begin() + 100, deltas.begin() + 300));
}

}  // namespace
}  // namespace sarvik
