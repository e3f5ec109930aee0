// Seeds of the transducer target, written by the transducer builder.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "sarvik/common/write.hpp"
#include "sarvik/fst/builder.hpp"
#include "seeds.hpp"

namespace {

// Inserts the pairs in the order given and aborts on any rejection, so every list below is already
// in ascending byte order of its keys.
std::vector<std::uint8_t> build(const std::vector<std::pair<std::string, std::uint64_t>>& pairs) {
  sarvik::common::VecWriter out;
  auto builder = sarvik::fst::make_map_builder(out);
  if (!builder) std::abort();
  for (const auto& [key, value] : pairs) {
    if (!builder->insert(key, value)) std::abort();
  }
  // finish consumes the builder; `out` holds the complete map only after it returns.
  if (!std::move(*builder).finish()) std::abort();
  return out.take();
}

void make(corvel::fuzz::SeedSink& sink) {
  sink.add("empty", build({}));
  sink.add("empty_key", build({{"", 42}}));
  // Keys share prefixes at several depths, and one value needs more than 32 bits.
  sink.add("shared_prefixes", build({{"a", 1}, {"ab", 2}, {"abc", 3}, {"abd", 1ull << 40}, {"b", 0}, {"bcd", 7}}));
  std::vector<std::pair<std::string, std::uint64_t>> many;
  // Keys run from term1000 to term2393 (i = 199); all have four digits, so text order matches
  // numeric order.
  for (std::uint64_t i = 0; i < 200; ++i) many.emplace_back("term" + std::to_string(1000 + i * 7), i);
  sink.add("ordinals_200", build(many));
  std::vector<std::pair<std::string, std::uint64_t>> bytes;
  // b = 0, 5, …, 255 gives 52 two-byte keys, each ending in 0xFF; their values fall from 256 down
  // to 1.
  for (int b = 0; b < 256; b += 5) bytes.emplace_back(std::string(1, static_cast<char>(b)) + "\xff", 256 - b);
  sink.add("all_bytes", build(bytes));
}

const corvel::fuzz::SeedRegistration kSeeds("fst", make);

}  // namespace
