#pragma once
// Writes the positions of the terms of one field into its ".pos" sub-file.
//
// Positions of one term: the position deltas of its documents, in document
// order (per document: first position, then differences), P deltas in all:
// | part          | content                                                   |
// |---------------|-----------------------------------------------------------|
// | block count   | VInt B = P div 128                                        |
// | bit widths    | B bytes, one per packed block                             |
// | packed blocks | B four-lane packed blocks of 128 deltas (16 x width bytes)|
// | tail          | P mod 128 VInts                                           |
// A term without positions is the single byte 0x80.

#include <cstdint>
#include <span>
#include <vector>

#include "sarvik/bitpacker/block_packer.hpp"
#include "sarvik/common/counting_writer.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik {

/// Buffers one term's position deltas and writes them when the term closes.
/// Used by the field serializer only; one thread.
class PositionSerializer {
 public:
  /// Writes into `output`, counting from 0 (the offsets of `positions_range`).
  explicit PositionSerializer(common::Write* output);

  /// Bytes written so far: the start of the next term.
  [[nodiscard]] std::uint64_t written_bytes() const { return output_.written_bytes(); }

  /// Appends deltas to the open term.
  void write_position_deltas(std::span<const std::uint32_t> deltas);
  /// Writes the open term (block count, widths, blocks, tail) and starts the next.
  [[nodiscard]] common::IoResult<void> close_term();
  /// Flushes the output.
  [[nodiscard]] common::IoResult<void> close();

 private:
  void flush_block();

  // Initial room of the per-term buffer: enough for most terms of a segment.
  static constexpr std::size_t kInitialPositionsBufferCapacity = 128'000;

  common::CountingWriter<common::Write*> output_;
  bitpacker::BlockPacker packer_;
  std::vector<std::uint32_t> block_;
  std::vector<std::uint8_t> bit_widths_;
  std::vector<std::uint8_t> positions_buffer_;
};

}  // namespace sarvik
