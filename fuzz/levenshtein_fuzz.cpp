// Fuzz target of the Levenshtein DFA: a query text and a dictionary key, both
// untrusted bytes. The DFA must agree with the edit table on valid UTF-8 and
// reject anything else, without crashing or hanging.
//
// Input: u8 flags (bits 0-1 distance mod 3, bit 2 transposition, bit 3 prefix),
// u8 length L of the text (at most 64 used), L text bytes, then the key bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sarvik/levenshtein/edit_distance.hpp"
#include "sarvik/levenshtein/levenshtein_dfa.hpp"

namespace {

unsigned edit_distance(const std::u32string& a, const std::u32string& b, bool transposition) {
  return sarvik::levenshtein::edit_distance(a, b, transposition);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sarvik::levenshtein;
  if (size < 2) return 0;
  const auto distance = static_cast<std::uint8_t>((data[0] & 3u) % 3u);
  const bool transposition = (data[0] & 4u) != 0;
  const bool prefix = (data[0] & 8u) != 0;
  const std::size_t text_len = std::min<std::size_t>({data[1], 64, size - 2});
  const std::string_view text(reinterpret_cast<const char*>(data + 2), text_len);
  const std::string_view key(reinterpret_cast<const char*>(data + 2 + text_len), std::min<std::size_t>(size - 2 - text_len, 64));
  const auto chars = decode_utf8(text);
  if (!chars) return 0;
  const LevenshteinBuilder builder(distance, transposition);
  const LevenshteinDfa dfa = prefix ? builder.build_prefix_dfa(*chars) : builder.build_dfa(*chars);
  const bool accepted = dfa.matches(key);
  const auto key_chars = decode_utf8(key);
  if (!key_chars) {
    if (accepted) std::abort();
    return 0;
  }
  unsigned best = edit_distance(*chars, *key_chars, transposition);
  if (prefix) {
    for (std::size_t k = 0; k < key_chars->size(); ++k) {
      best = std::min(best, edit_distance(*chars, key_chars->substr(0, k), transposition));
    }
  }
  if (accepted != (best <= distance)) std::abort();
  return 0;
}
