// Seeds of the term dictionary target: entries the dictionary builder writes,
// followed by the dictionary type as the term file writer adds it.

#include <cstdint>
#include <vector>

#include "seeds.hpp"
#include "termdict_seeds.hpp"

namespace {

std::vector<std::uint8_t> entry(const std::vector<std::string>& terms) {
  std::vector<std::uint8_t> out = corvel::fuzz::dictionary_body(terms);
  out.insert(out.end(), {static_cast<std::uint8_t>(sarvik::kFstDictionaryType), 0, 0, 0});
  return out;
}

void make(corvel::fuzz::SeedSink& sink) {
  sink.add("empty", entry({}));
  sink.add("few", entry({"", "a", "and", "ant", "b\xc3\xa9"}));
  sink.add("two_blocks", entry(corvel::fuzz::seed_terms(300)));
}

const corvel::fuzz::SeedRegistration kSeeds("term_dictionary", make);

}  // namespace
