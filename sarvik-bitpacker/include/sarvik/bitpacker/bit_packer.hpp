#pragma once
// Writes values of a fixed bit width back to back as one little-endian bit
// stream: value i occupies bits i*w .. (i+1)*w-1, bit k of the stream being
// bit k % 8 of byte k / 8. n values of width w take exactly ceil(n*w/8)
// bytes once flushed (no padding).

#include <cstdint>

#include "sarvik/common/io_error.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::bitpacker {

/// Accumulates values in a 64-bit word and writes each full word as 8
/// little-endian bytes.
class BitPacker {
 public:
  /// Appends the low `num_bits` bits of `value` (num_bits <= 64; higher bits
  /// of `value` must be zero). The writer's error is returned.
  [[nodiscard]] common::IoResult<void> write(std::uint64_t value, std::uint8_t num_bits, common::Write& output);
  /// Writes the low ceil(pending bits / 8) bytes of the accumulator and starts afresh.
  [[nodiscard]] common::IoResult<void> flush(common::Write& output);
  /// Same as `flush`: the stream's final partial bytes.
  [[nodiscard]] common::IoResult<void> close(common::Write& output) { return flush(output); }

 private:
  std::uint64_t mini_buffer_ = 0;
  std::uint32_t mini_buffer_written_ = 0;
};

}  // namespace sarvik::bitpacker
