// Fuzz target: query text parsed with the index's query parser and run the
// way a search runs it, over a small committed index in memory with a field
// of every kind and three segments, one of them with deleted documents (body
// and tag terms are matched fuzzily, so every kind of query can be built): the
// best hits for a small and for a large limit, the count of matches, and the
// stored documents of the best hits.
//
// Inputs reach 64 KiB (fuzz/query_search.options sets -max_len=65536), so a
// cost that grows faster than the query's size shows as a timeout or an
// out-of-memory. The large limit is above the number of documents, so its
// hits are every match and must agree with the count.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "sarvik/query/query_parser/query_parser.hpp"
#include "sarvik/query/search_query_factory.hpp"
#include "sarvik/reader/index_reader.hpp"
#include "search_index.hpp"

namespace {

namespace fuzz = corvel::fuzz;

constexpr std::size_t kSmallLimit = 3;
constexpr std::size_t kLargeLimit = 1000;
// Stored documents fetched per input.
constexpr std::size_t kMaxFetched = 16;

struct SearchState {
  fuzz::MemoryDirectory directory;
  sarvik::Index index = fuzz::build_search_index(directory, {{300, 40, 6}, 1});
  std::shared_ptr<const sarvik::Searcher> searcher = [this] {
    auto reader = sarvik::IndexReaderBuilder(index).reload_policy(sarvik::ReaderReloadMode::Manual).try_into();
    if (!reader) std::abort();  // the harness, not the reader, is broken
    return reader->searcher();
  }();
  // Words without a field are looked up in the title and the JSON object;
  // title terms weigh double, body terms match within one edit, tag values
  // as fuzzy prefixes.
  sarvik::QueryParser parser = [this] {
    const auto field = [](std::uint32_t id) { return sarvik::Field::from_field_id(id); };
    namespace f = fuzz::search_field;
    auto built = sarvik::QueryParser::for_index(index, {field(f::kTitle), field(f::kAttrs)});
    built.set_field_boost(field(f::kTitle), 2.0f);
    built.set_field_fuzzy(field(f::kBody), {.prefix = false, .distance = 1, .transposition_cost_one = true});
    built.set_field_fuzzy(field(f::kTag), {.prefix = true, .distance = 1, .transposition_cost_one = false});
    return built;
  }();
};

// Scores computed along different paths (pruned or not) may differ in the
// last bits.
bool same_score(sarvik::Score a, sarvik::Score b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::fabs(a - b) <= 1e-4f * std::fmax(1.0f, std::fmax(std::fabs(a), std::fabs(b)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const SearchState state;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  sarvik::SearchQueryFactory factory;
  const auto query = state.parser.parse_query(text, factory);
  if (!query) return 0;
  const sarvik::Searcher& searcher = *state.searcher;

  const auto small = searcher.search(**query, *sarvik::TopDocs::with_limit(kSmallLimit));
  const auto large = searcher.search(**query, *sarvik::TopDocs::with_limit(kLargeLimit));
  const auto count = (*query)->count(searcher);
  if (small.has_value() != large.has_value() || large.has_value() != count.has_value()) std::abort();
  if (!large) return 0;

  if (large->size() != *count) std::abort();
  if (small->size() != std::min(kSmallLimit, large->size())) std::abort();
  for (std::size_t i = 0; i < small->size(); ++i) {
    if (!same_score((*small)[i].first, (*large)[i].first)) std::abort();
  }
  for (std::size_t i = 0; i < large->size() && i < kMaxFetched; ++i) {
    if (!searcher.fetch_document((*large)[i].second)) std::abort();  // the store is intact
  }
  return 0;
}
