#pragma once
// Term dictionaries written by the dictionary builder: the shared material of
// the term dictionary and term-info store seeds.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "sarvik/common/write.hpp"
#include "sarvik/termdict/term_dictionary.hpp"

namespace corvel::fuzz {

/// The `TermInfo` the seeds give the term of ordinal `ord`: ranges following
/// each other as a segment writer lays them out, of varying lengths.
[[nodiscard]] inline sarvik::TermInfo seed_term_info(std::uint64_t ord) {
  return sarvik::TermInfo{static_cast<std::uint32_t>(ord % 9 + 1),
                          {ord * 100, ord * 100 + 100 - ord % 7},
                          {ord * 40, ord * 40 + 40 - ord % 3}};
}

/// `n` sorted terms sharing prefixes.
[[nodiscard]] inline std::vector<std::string> seed_terms(std::size_t n) {
  std::vector<std::string> out;
  char buf[32];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "t%04zu", i * 7);
    out.emplace_back(buf);
  }
  return out;
}

/// A dictionary entry of `terms`, without the trailing dictionary type.
[[nodiscard]] inline std::vector<std::uint8_t> dictionary_body(const std::vector<std::string>& terms) {
  sarvik::common::VecWriter out;
  auto builder = sarvik::TermDictionaryBuilder::create(out);
  if (!builder) std::abort();
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (!builder->insert_term(terms[i]) || !builder->insert_term_info(seed_term_info(i))) std::abort();
  }
  if (!std::move(*builder).finish()) std::abort();
  return out.take();
}

}  // namespace corvel::fuzz
