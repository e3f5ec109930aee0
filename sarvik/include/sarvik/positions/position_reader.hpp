#pragma once
// Reads the position deltas of one term (layout in position_serializer.hpp)
// by delta index, loading one 128-delta block at a time.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sarvik/bitpacker/block_packer.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/owned_bytes.hpp"

namespace sarvik {

/// The position deltas of one term. Reads move forward through the blocks
/// and rewind when asked for an earlier delta. One thread; copies are
/// independent.
class PositionReader {
 public:
  /// Opens a term's positions. The layout is checked whole here (block count,
  /// widths of at most 32, packed blocks inside the bytes, a tail of whole
  /// VInts), so reads never leave the bytes; a damaged layout is invalid data.
  [[nodiscard]] static common::IoResult<PositionReader> open(common::OwnedBytes bytes);

  /// Fills `output` with the deltas from index `offset` on. Deltas past the
  /// term's last one (only damaged postings ask for them) read as 0.
  void read(std::uint64_t offset, std::span<std::uint32_t> output);

  /// The number of deltas the term holds.
  [[nodiscard]] std::uint64_t num_deltas() const {
    return std::uint64_t{bit_widths_.len()} * bitpacker::kBlockLen + tail_.size();
  }

 private:
  PositionReader(common::OwnedBytes bit_widths, common::OwnedBytes positions, std::vector<std::uint32_t> tail)
      : bit_widths_(std::move(bit_widths)), positions_(std::move(positions)), tail_(std::move(tail)) {}

  // Loads block `block` (absolute index) into the buffer.
  void load_block(std::uint64_t block);

  // Marks "no block loaded".
  static constexpr std::uint64_t kNoBlock = ~std::uint64_t{0};

  bitpacker::BlockPacker packer_;
  common::OwnedBytes bit_widths_;
  common::OwnedBytes positions_;
  std::vector<std::uint32_t> tail_;
  std::array<std::uint32_t, bitpacker::kBlockLen> buffer_{};
  std::uint64_t loaded_block_ = kNoBlock;
  // The first block not passed and the byte where it starts.
  std::uint64_t anchor_block_ = 0;
  std::size_t anchor_byte_ = 0;
};

}  // namespace sarvik
