// Seeds of the variable-length integer target, written by the engine's and the
// table's integer writers.

#include <cstdint>
#include <limits>
#include <vector>

#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/common/vint.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik-sstable/src/vint.hpp"
#include "seeds.hpp"

namespace {

namespace common = sarvik::common;

// The values sit on either side of the 7-bit group edges (127/128, 16383/16384) and of 32 bits,
// plus the largest 64-bit value.
const std::vector<std::uint64_t> kValues{0, 1, 127, 128, 300, 16383, 16384, (1ull << 32) - 1, 1ull << 32,
                                         std::numeric_limits<std::uint64_t>::max()};

void make(corvel::fuzz::SeedSink& sink) {
  std::vector<std::uint8_t> engine;
  // All values are written back to back into one seed, so the target's loop reads value after
  // value from it.
  for (std::uint64_t v : kValues) common::VInt::serialize_into_vec(v, engine);
  sink.add("vint_u64", engine);

  std::vector<std::uint8_t> wide;
  // The wide seed holds all bits set, a bit past 64 and a small value.
  common::serialize_vint_u128(~common::u128{0}, wide);
  common::serialize_vint_u128(common::u128{1} << 70, wide);
  common::serialize_vint_u128(5, wide);
  sink.add("vint_u128", wide);

  // One writer collects text, a byte string and a list in order; a failing writer aborts, since
  // each seed must hold what the writers make.
  common::VecWriter prefixed;
  if (!common::serialize_text("caf\u00e9", prefixed) ||
      !common::serialize_bytes(std::vector<std::uint8_t>{0, 255, 7}, prefixed) ||
      !common::serialize_vint_list(kValues, prefixed)) {
    std::abort();
  }
  sink.add("length_prefixed", prefixed.bytes());

  std::vector<std::uint8_t> leb;
  // The same values go through the table's LEB128 writer for its own seed.
  for (std::uint64_t v : kValues) sarvik::sstable::vint::serialize_into_vec(v, leb);
  sink.add("leb128", leb);
}

const corvel::fuzz::SeedRegistration kSeeds("vint", make);

}  // namespace
