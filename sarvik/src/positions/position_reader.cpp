/*
 * Opens one term's position data and reads its position deltas by offset. The bytes hold a VInt
 * count of packed blocks, one bit-width byte per packed block, the packed blocks back to back, and
 * then up to one block of VInt-coded tail values. open checks this layout once. read walks the
 * blocks in order and calls load_block whenever the needed block is not the one in the buffer.
 * load_block finds a block's bytes by adding up packed lengths from a remembered anchor.
 */
#include "sarvik/positions/position_reader.hpp"

#include <algorithm>

#include "sarvik/common/vint.hpp"

namespace sarvik {

common::IoResult<PositionReader> PositionReader::open(common::OwnedBytes bytes) {
  common::ByteSpan cursor = bytes.as_slice();
  auto num_blocks = common::VInt::deserialize_u64(cursor);
  if (!num_blocks) return std::unexpected(num_blocks.error());
  // head_len is the number of bytes the VInt count took, so the widths start right after it.
  const std::size_t head_len = bytes.len() - cursor.size();
  // Each packed block has exactly one width byte, so a count above the bytes left cannot be valid.
  // The check also keeps the size_t cast below from truncating.
  if (*num_blocks > cursor.size()) {
    return std::unexpected(common::IoError::invalid_data("position block widths past the end of the positions"));
  }
  const auto widths_len = static_cast<std::size_t>(*num_blocks);
  common::OwnedBytes widths = bytes.slice({head_len, head_len + widths_len});
  common::OwnedBytes positions = bytes.slice({head_len + widths_len, bytes.len()});
  std::size_t packed_len = 0;
  for (std::size_t i = 0; i < widths.len(); ++i) {
    // Widths above 32 are rejected here, so load_block never needs to check them before
    // decompressing.
    if (widths[i] > 32) return std::unexpected(common::IoError::invalid_data("position block width above 32"));
    packed_len += bitpacker::packed_block_len(widths[i]);
  }
  if (packed_len > positions.len()) {
    return std::unexpected(common::IoError::invalid_data("packed position blocks past the end of the positions"));
  }
  std::vector<std::uint32_t> tail;
  common::ByteSpan tail_bytes = positions.as_slice().subspan(packed_len);
  // Reading stops at the end of the bytes or after one block's worth of values, whichever comes
  // first. Any bytes left after that are ignored.
  while (!tail_bytes.empty() && tail.size() < bitpacker::kBlockLen) {
    auto delta = common::try_read_u32_vint(tail_bytes);
    if (!delta) return std::unexpected(delta.error());
    tail.push_back(*delta);
  }
  return PositionReader(std::move(widths), std::move(positions), std::move(tail));
}

void PositionReader::load_block(std::uint64_t block) {
  // The anchor only moves forward, so reading in order costs one packed-length step per block. A
  // request for an earlier block restarts the walk from block 0.
  if (block < anchor_block_) {
    anchor_block_ = 0;
    anchor_byte_ = 0;
  }
  const std::uint64_t num_packed = bit_widths_.len();
  while (anchor_block_ < block && anchor_block_ < num_packed) {
    anchor_byte_ += bitpacker::packed_block_len(bit_widths_[anchor_block_]);
    ++anchor_block_;
  }
  if (block < num_packed) {
    packer_.decompress(positions_.data() + anchor_byte_, buffer_.data(), bit_widths_[block]);
  } else {
    buffer_.fill(0);
    if (block == num_packed) std::copy(tail_.begin(), tail_.end(), buffer_.begin());
  }
  loaded_block_ = block;
}

void PositionReader::read(std::uint64_t offset, std::span<std::uint32_t> output) {
  std::uint64_t block = offset / bitpacker::kBlockLen;
  std::size_t in_block = offset % bitpacker::kBlockLen;
  while (!output.empty()) {
    if (loaded_block_ != block) load_block(block);
    // A read can cross block boundaries. The first take stops at the end of its block, and each
    // later take starts at index 0 of the next block.
    const std::size_t take = std::min(output.size(), bitpacker::kBlockLen - in_block);
    // Most reads are a few positions: a plain loop beats a library copy call.
    for (std::size_t i = 0; i < take; ++i) output[i] = buffer_[in_block + i];
    output = output.subspan(take);
    in_block = 0;
    ++block;
  }
}

}  // namespace sarvik
