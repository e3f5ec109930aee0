// Seeds of the bit unpacker target: a width byte, then values packed by `BitPacker`.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sarvik/bitpacker/bit_packer.hpp"
#include "sarvik/common/write.hpp"
#include "seeds.hpp"

namespace {

void make(corvel::fuzz::SeedSink& sink) {
  for (const std::uint8_t width : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{7}, std::uint8_t{13},
                                   std::uint8_t{32}, std::uint8_t{56}, std::uint8_t{64}}) {
    // The writer starts out holding the width byte, so each seed is laid out as the target reads
    // it: the width byte, then the packed area.
    sarvik::common::VecWriter out(std::vector<std::uint8_t>{width});
    sarvik::bitpacker::BitPacker packer;
    // Width 64 gets all ones because shifting a 64-bit one by 64 is undefined; width 7 gives mask
    // 127, so every value fits its width.
    const std::uint64_t mask = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    for (std::uint64_t i = 0; i < 70; ++i) {
      // The product wraps modulo 2^64 and the mask keeps its low bits; 70 values at width 1
      // already take more than one 64-bit word.
      if (!packer.write((i * 0x9E3779B97F4A7C15ull) & mask, width, out)) std::abort();
    }
    if (!packer.close(out)) std::abort();
    sink.add("width_" + std::to_string(width), out.bytes());
  }
}

const corvel::fuzz::SeedRegistration kSeeds("bit_unpacker", make);

}  // namespace
