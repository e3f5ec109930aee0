// Fuzz target over the readers of a segment's postings, positions and field
// norms: a damaged input must give an error or a well-behaved cursor, never a
// read outside the bytes, a crash or a hang.
//
// Input: byte 0 chooses the reader.
//   0 (postings and positions of one term):
//     u32 LE doc_freq, u8 field record option (0..2), u8 requested option,
//     u16 LE length P of the postings bytes, then P postings bytes (as one
//     term's `postings_range` holds them), then the term's positions bytes.
//   1 (".fieldnorm" file): u32 LE max_doc (kept small), then the file body.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sarvik/common/file_slice.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/fieldnorm/fieldnorm_reader.hpp"
#include "sarvik/positions/position_reader.hpp"
#include "sarvik/postings/block_segment_postings.hpp"
#include "sarvik/postings/bm25_weight.hpp"
#include "sarvik/postings/segment_postings.hpp"

namespace {

using sarvik::DocId;

std::uint32_t read_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

sarvik::IndexRecordOption option_of(std::uint8_t byte) {
  return static_cast<sarvik::IndexRecordOption>(byte % 3);
}

void fuzz_postings(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return;
  // Documents beyond a few blocks add nothing but time.
  const std::uint32_t doc_freq = read_u32(data) % 4096;
  const auto field_option = option_of(data[4]);
  const auto requested = option_of(data[5]);
  const std::size_t postings_len = std::min<std::size_t>(data[6] | std::size_t{data[7]} << 8, size - 8);
  const std::vector<std::uint8_t> postings(data + 8, data + 8 + postings_len);
  const std::vector<std::uint8_t> positions(data + 8 + postings_len, data + size);

  auto block_cursor = sarvik::BlockSegmentPostings::open_bytes(doc_freq, sarvik::common::OwnedBytes(postings),
                                                               field_option, requested);
  if (!block_cursor) return;
  std::optional<sarvik::PositionReader> position_reader;
  if (std::min(field_option, requested) == sarvik::IndexRecordOption::WithFreqsAndPositions) {
    auto reader = sarvik::PositionReader::open(sarvik::common::OwnedBytes(positions));
    if (!reader) return;
    position_reader = std::move(*reader);
  }
  const auto norms = sarvik::FieldNormReader::for_bytes(sarvik::common::OwnedBytes(positions));
  const auto weight = sarvik::Bm25Weight::for_one_term(1, 1000, 12.0f);

  // Block by block, with bounds.
  {
    auto blocks = *block_cursor;
    for (int i = 0; i < 64 && !blocks.block_docs().empty(); ++i) {
      (void)blocks.block_max_score(norms, weight);
      blocks.next_block();
    }
  }
  // Document by document, with positions.
  sarvik::SegmentPostings postings_cursor(*block_cursor, position_reader);
  std::vector<std::uint32_t> output;
  for (int i = 0; i < 5000 && postings_cursor.doc() != sarvik::DOC_ID_END; ++i) {
    (void)postings_cursor.term_frequency();
    postings_cursor.positions_with_offset(3, output);
    postings_cursor.advance();
  }
  // Seeks to targets taken from the input.
  sarvik::SegmentPostings seeker(*block_cursor, std::nullopt);
  DocId target = 0;
  for (std::size_t i = 0; i + 1 < postings.size() && i < 64; i += 2) {
    target += postings[i] | std::uint32_t{postings[i + 1]} << 8;
    if (seeker.seek(std::min(target, sarvik::DOC_ID_END)) < std::min(target, sarvik::DOC_ID_END)) __builtin_trap();
  }
  struct AllAlive {
    bool is_alive(DocId) const { return true; }
  };
  (void)sarvik::SegmentPostings(*block_cursor, std::nullopt).doc_freq_given_deletes(AllAlive{});
}

void fuzz_fieldnorms(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return;
  const std::uint32_t max_doc = read_u32(data) % 100'000;
  auto readers = sarvik::FieldNormReaders::open(
      sarvik::common::FileSlice(std::vector<std::uint8_t>(data + 4, data + size)), max_doc);
  if (!readers) return;
  for (std::uint32_t f = 0; f < 4; ++f) {
    auto reader = readers->field_reader(sarvik::Field::from_field_id(f));
    if (!reader || !reader->has_value()) continue;
    std::uint32_t sum = 0;
    for (DocId d = 0; d <= max_doc; ++d) sum += (*reader)->norm_id(d);
    (void)sum;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    fuzz_postings(data + 1, size - 1);
  } else {
    fuzz_fieldnorms(data + 1, size - 1);
  }
  return 0;
}
