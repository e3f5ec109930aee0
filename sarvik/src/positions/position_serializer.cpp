/*
 * Collects a term's position deltas into blocks of kBlockLen. Each full block is bit-packed into
 * an in-memory buffer and its width is recorded. close_term writes the packed block count, the
 * widths and then the buffered bytes, with any partial block stored last as VInts; this is the
 * layout PositionReader::open parses. close_term must end each term, and close only flushes the
 * output.
 */
#include "sarvik/positions/position_serializer.hpp"

#include <algorithm>

#include "sarvik/common/vint.hpp"

namespace sarvik {

PositionSerializer::PositionSerializer(common::Write* output) : output_(output) {
  block_.reserve(bitpacker::kBlockLen);
  positions_buffer_.reserve(kInitialPositionsBufferCapacity);
}

void PositionSerializer::write_position_deltas(std::span<const std::uint32_t> deltas) {
  while (!deltas.empty()) {
    const std::size_t room = bitpacker::kBlockLen - block_.size();
    const std::size_t take = std::min(room, deltas.size());
    block_.insert(block_.end(), deltas.begin(), deltas.begin() + static_cast<std::ptrdiff_t>(take));
    deltas = deltas.subspan(take);
    // Flushing as soon as a block fills means a partial block can only remain when close_term
    // runs.
    if (block_.size() == bitpacker::kBlockLen) flush_block();
  }
}

void PositionSerializer::flush_block() {
  if (block_.size() == bitpacker::kBlockLen) {
    const std::uint8_t num_bits = bitpacker::block_num_bits(block_.data());
    const std::size_t start = positions_buffer_.size();
    positions_buffer_.resize(start + bitpacker::packed_block_len(num_bits));
    packer_.compress(block_.data(), positions_buffer_.data() + start, num_bits);
    bit_widths_.push_back(num_bits);
  } else {
    // A partial block becomes VInts with no width byte. The reader finds it by reading past the
    // packed blocks, so it has to be the last thing written for the term.
    for (std::uint32_t delta : block_) common::VInt::serialize_into_vec(delta, positions_buffer_);
  }
  block_.clear();
}

common::IoResult<void> PositionSerializer::close_term() {
  flush_block();
  std::vector<std::uint8_t> head;
  common::VInt::serialize_into_vec(bit_widths_.size(), head);
  head.insert(head.end(), bit_widths_.begin(), bit_widths_.end());
  // The widths and the buffer are cleared here so the next term starts from an empty state.
  bit_widths_.clear();
  if (auto r = output_.write_all(head); !r) return r;
  auto r = output_.write_all(positions_buffer_);
  positions_buffer_.clear();
  return r;
}

common::IoResult<void> PositionSerializer::close() { return output_.flush(); }

}  // namespace sarvik
