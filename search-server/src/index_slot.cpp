#include "index_slot.hpp"

namespace lorvex {

// Neither function can do its work before the engine is linked in; the slot
// stays empty, so search_index is never reached.

std::expected<SearchIndex, std::string> build_search_index(const std::string& /*vault_path*/) {
  return std::unexpected(std::string("Search engine not available"));
}

std::expected<std::vector<IndexHit>, std::string> search_index(SearchIndex& /*index*/,
                                                               std::string_view /*query_text*/,
                                                               std::uint64_t /*limit*/) {
  return std::unexpected(std::string("Search engine not available"));
}

}  // namespace lorvex
