#include "sarvik/bitpacker/bit_packer.hpp"

#include <array>
#include <cstring>

namespace sarvik::bitpacker {

// Layout: a little-endian bit stream; each full 64-bit accumulator is
// written as 8 little-endian bytes, the last partial one as its low
// ceil(bits / 8) bytes.
common::IoResult<void> BitPacker::write(std::uint64_t value, std::uint8_t num_bits, common::Write& output) {
  const std::uint32_t num_bits_u32 = num_bits;
  if (num_bits_u32 == 0) return {};
  const std::uint32_t written = mini_buffer_written_;
  mini_buffer_ |= value << written;  // written < 64 always
  if (written + num_bits_u32 >= 64) {
    std::array<std::uint8_t, 8> bytes;
    std::memcpy(bytes.data(), &mini_buffer_, 8);
    if (auto r = output.write_all(bytes); !r) return r;
    const std::uint32_t consumed = 64 - written;  // bits of value already emitted
    mini_buffer_ = consumed >= 64 ? 0 : value >> consumed;
    mini_buffer_written_ = written + num_bits_u32 - 64;
  } else {
    mini_buffer_written_ = written + num_bits_u32;
  }
  return {};
}

common::IoResult<void> BitPacker::flush(common::Write& output) {
  if (mini_buffer_written_ > 0) {
    const std::size_t num_bytes = (mini_buffer_written_ + 7) / 8;
    std::array<std::uint8_t, 8> bytes;
    std::memcpy(bytes.data(), &mini_buffer_, 8);
    if (auto r = output.write_all(common::ByteSpan(bytes.data(), num_bytes)); !r) return r;
    mini_buffer_ = 0;
    mini_buffer_written_ = 0;
  }
  return {};
}

}  // namespace sarvik::bitpacker
