// Seeds of the term-info store target: stores the store writer makes.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sarvik/common/write.hpp"
#include "sarvik/termdict/term_info_store.hpp"
#include "seeds.hpp"
#include "termdict_seeds.hpp"

namespace {

// Pushes the seed term info of each ordinal from 0 to terms - 1 in order, then serializes the
// store; any failure aborts seed generation.
std::vector<std::uint8_t> store(std::uint64_t terms) {
  sarvik::TermInfoStoreWriter writer;
  for (std::uint64_t ord = 0; ord < terms; ++ord) {
    if (!writer.push(corvel::fuzz::seed_term_info(ord))) std::abort();
  }
  sarvik::common::VecWriter out;
  if (!writer.serialize(out)) std::abort();
  return out.take();
}

void make(corvel::fuzz::SeedSink& sink) {
  sink.add("empty", store(0));
  sink.add("one", store(1));
  // Counts of 256 and 600 give stores larger than a single entry.
  sink.add("one_block", store(256));
  sink.add("three_blocks", store(600));
}

const corvel::fuzz::SeedRegistration kSeeds("term_info_store", make);

}  // namespace
