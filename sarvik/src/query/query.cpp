/*
 * Holds shared Query logic: a limit on distinct clauses, explanation through a scoring weight, and
 * counting by summing a non-scoring weight's per-segment counts.
 */
#include "sarvik/query/query.hpp"

#include <string>

namespace sarvik {

Result<void> check_query_size(std::size_t count) {
  // Exactly MAX_DISTINCT_CLAUSES clauses is still allowed.
  if (count <= MAX_DISTINCT_CLAUSES) return {};
  return std::unexpected(SarvikError::invalid_argument("Query too large: " + std::to_string(count) +
                                                       " distinct clauses in one boolean query, at most " +
                                                       std::to_string(MAX_DISTINCT_CLAUSES)));
}

Result<Explanation> Query::explain(const SearcherView& searcher, DocAddress address) const {
  // A scoring weight is built so the explanation carries score details.
  auto weight = this->weight(ScoringMode::enabled(searcher, searcher));
  if (!weight) return std::unexpected(std::move(weight.error()));
  return (*weight)->explain(searcher.segment_reader(address.segment_ord), address.doc_id);
}

Result<std::uint64_t> Query::count(const SearcherView& searcher) const {
  auto weight = this->weight(ScoringMode::disabled(searcher.schema(), &searcher));
  if (!weight) return std::unexpected(std::move(weight.error()));
  std::uint64_t sum = 0;
  for (const auto& segment : searcher.segment_readers()) {
    // The first segment error stops the sum and is returned.
    auto n = (*weight)->count(*segment);
    if (!n) return std::unexpected(std::move(n.error()));
    sum += *n;
  }
  return sum;
}

}  // namespace sarvik
