/*
 * Collects the best-scoring documents of a query. Each segment is scored into a bounded top-N heap
 * of local doc ids, and the results are turned into segment-tagged addresses. merge_fruits then
 * folds every segment's list into one heap and drops the first offset_ hits. Both stages keep
 * limit_ + offset_ entries, so the page that follows the offset is still complete.
 */
#include "sarvik/collector/top_docs.hpp"

#include <limits>

namespace sarvik {
namespace {

constexpr Score kLowest = std::numeric_limits<Score>::lowest();

}  // namespace

Result<TopDocs> TopDocs::with_limit(std::size_t limit) {
  if (limit == 0) return std::unexpected(SarvikError::invalid_argument("Limit must be strictly greater than 0."));
  return TopDocs(limit);
}

// Example: limit 10 and offset 20 keep 30 entries, both per segment and after merging.
std::size_t TopDocs::top_n() const {
  // Saturating: a limit near the top of the range still means "everything".
  return limit_ > std::numeric_limits<std::size_t>::max() / 4 - offset_ ? std::numeric_limits<std::size_t>::max() / 4
                                                                          : limit_ + offset_;
}

Result<std::vector<ScoredAddress>> TopDocs::collect_segment(const Weight& weight, std::uint32_t segment_ord,
                                                            const SegmentView& reader) const {
  // A segment cannot give more entries than it has documents: the
  // reservation is bounded by that, not by the limit alone.
  TopNComputer<DocId> top(top_n(), 2 * static_cast<std::size_t>(reader.max_doc()) + 2);
  // Reports the heap's current threshold back to for_each_pruning, or the lowest score while the
  // heap has none, so nothing is pruned before then.
  const auto current = [&top] { return top.threshold().value_or(kLowest); };
  Result<void> done;
  if (const AliveBitSet* alive = reader.alive_bitset()) {
    // Deleted documents return the previous threshold, which starts at the lowest score, so
    // skipping them never changes pruning.
    Score last = kLowest;
    done = weight.for_each_pruning(kLowest, reader, [&](DocId doc, Score score) {
      if (!alive->is_alive(doc)) return last;
      top.push(score, doc);
      last = current();
      return last;
    });
  } else {
    done = weight.for_each_pruning(kLowest, reader, [&](DocId doc, Score score) {
      top.push(score, doc);
      return current();
    });
  }
  if (!done) return std::unexpected(std::move(done.error()));
  std::vector<ScoredAddress> fruit;
  auto entries = std::move(top).into_sorted_vec();
  fruit.reserve(entries.size());
  for (const auto& entry : entries) fruit.emplace_back(entry.score, DocAddress{segment_ord, entry.key});
  return fruit;
}

std::vector<ScoredAddress> TopDocs::merge_fruits(std::vector<std::vector<ScoredAddress>> fruits) const {
  std::size_t total = 0;
  for (const auto& fruit : fruits) total += fruit.size();
  TopNComputer<DocAddress> top(top_n(), total);
  for (const auto& fruit : fruits) {
    for (const auto& [score, address] : fruit) top.push(score, address);
  }
  auto entries = std::move(top).into_sorted_vec();
  std::vector<ScoredAddress> result;
  // The first offset_ sorted entries are dropped; with fewer entries than the offset the result is
  // empty.
  for (std::size_t i = std::min(offset_, entries.size()); i < entries.size(); ++i) {
    result.emplace_back(entries[i].score, entries[i].key);
  }
  return result;
}

}  // namespace sarvik
