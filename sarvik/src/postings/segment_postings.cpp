#include "sarvik/postings/segment_postings.hpp"

#include <algorithm>

namespace sarvik {

SegmentPostings SegmentPostings::empty() { return SegmentPostings(BlockSegmentPostings::empty(), std::nullopt); }

SegmentPostings::SegmentPostings(BlockSegmentPostings block_cursor, std::optional<PositionReader> position_reader)
    : block_cursor_(std::move(block_cursor)), position_reader_(std::move(position_reader)) {}

DocId SegmentPostings::seek(DocId target) {
  if (doc() >= target) return doc();
  block_cursor_.seek_block(target);
  block_cursor_.load_block();
  freq_prefix_len_ = 0;
  // Halving search without branches over the sorted, DOC_ID_END-padded block.
  const auto& docs = block_cursor_.full_doc_buffer();
  std::size_t start = 0;
  for (std::size_t half = POSTINGS_BLOCK_LEN / 2; half > 0; half /= 2) {
    start += docs[start + half - 1] < target ? half : 0;
  }
  cur_ = start;
  // Only damaged postings (a block's last doc below its documents) leave the
  // cursor before the target; walking on keeps the contract.
  while (doc() < target && doc() != DOC_ID_END) advance();
  return doc();
}

void SegmentPostings::positions_with_offset(std::uint32_t offset, std::vector<std::uint32_t>& output) {
  if (!position_reader_) {
    output.clear();
    return;
  }
  if (freq_prefix_len_ == 0) {
    freq_prefix_[0] = 0;
    freq_prefix_len_ = 1;
  }
  while (freq_prefix_len_ <= cur_) {
    freq_prefix_[freq_prefix_len_] = freq_prefix_[freq_prefix_len_ - 1] + block_cursor_.freq(freq_prefix_len_ - 1);
    ++freq_prefix_len_;
  }
  const std::uint64_t read_offset = block_cursor_.block_position_offset() + freq_prefix_[cur_];
  // A frequency from damaged bytes can exceed what the term holds; never
  // allocate past the term's own deltas.
  const std::uint64_t available =
      read_offset < position_reader_->num_deltas() ? position_reader_->num_deltas() - read_offset : 0;
  output.resize(static_cast<std::size_t>(std::min<std::uint64_t>(term_frequency(), available)));
  position_reader_->read(read_offset, output);
  std::uint32_t position = offset;
  for (auto& delta : output) {
    position += delta;
    delta = position;
  }
}

}  // namespace sarvik
