#pragma once
// Checking a pruned top-k list against exhaustive scoring.

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sarvik/collector/top_docs.hpp"

namespace sarvik::testing {

/// What differs between a pruned top-k list and the best k of `every`
/// (each matching document with its score); empty when they agree. Agreeing
/// means the same score at every rank and every reported document holding
/// the score reported for it (ties, or scores apart by float rounding only,
/// may pick different documents).
inline std::string top_k_difference(const std::vector<ScoredAddress>& pruned,
                                    const std::map<DocAddress, Score>& every, std::size_t k) {
  std::vector<std::pair<Score, DocAddress>> exhaustive;
  for (const auto& [address, score] : every) exhaustive.emplace_back(score, address);
  std::sort(exhaustive.begin(), exhaustive.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  exhaustive.resize(std::min(exhaustive.size(), k));
  const auto near = [](Score x, Score y) { return std::abs(x - y) <= 1e-5f * std::max(1.0f, std::abs(y)); };
  if (pruned.size() != exhaustive.size()) {
    return std::to_string(pruned.size()) + " hits instead of " + std::to_string(exhaustive.size());
  }
  for (std::size_t i = 0; i < pruned.size(); ++i) {
    const auto& [score, address] = pruned[i];
    const auto found = every.find(address);
    if (!near(score, exhaustive[i].first) || found == every.end() || !near(score, found->second)) {
      return "rank " + std::to_string(i) + ": " + address.debug_string() + " with " + std::to_string(score) +
             ", expected " + exhaustive[i].second.debug_string() + " with " + std::to_string(exhaustive[i].first);
    }
  }
  return {};
}

}  // namespace sarvik::testing
