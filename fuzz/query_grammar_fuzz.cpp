// Fuzz target: the query grammar alone (text to user-input tree), on any
// bytes. Nothing may crash, hang or recurse without bound; a copy of a tree
// must print as the tree. Run with -timeout to catch a parse that is not
// linear in the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sarvik/query_grammar/query_grammar.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tree = sarvik::query_grammar::parse_query(text);
  if (tree) {
    const sarvik::query_grammar::UserInputAst copy = *tree;
    if (copy.debug_text() != tree->debug_text()) std::abort();
  }
  return 0;
}
