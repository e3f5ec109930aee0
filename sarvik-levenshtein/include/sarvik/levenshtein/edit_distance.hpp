#pragma once
// The plain edit-distance table over any two sequences: the reference the automaton must agree with.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace sarvik::levenshtein {

/// Edit distance between `a` and `b` (insert, delete, substitute); with
/// `transposition`, swapping two adjacent elements counts one edit (optimal
/// string alignment). Quadratic time and memory: for checks, not for search.
template <typename Seq>
[[nodiscard]] unsigned edit_distance(const Seq& a, const Seq& b, bool transposition) {
  std::vector<std::vector<unsigned>> t(a.size() + 1, std::vector<unsigned>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) t[i][0] = static_cast<unsigned>(i);
  for (std::size_t j = 0; j <= b.size(); ++j) t[0][j] = static_cast<unsigned>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      t[i][j] = std::min({t[i - 1][j] + 1, t[i][j - 1] + 1, t[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0u : 1u)});
      if (transposition && i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        t[i][j] = std::min(t[i][j], t[i - 2][j - 2] + 1);
      }
    }
  }
  return t[a.size()][b.size()];
}

}  // namespace sarvik::levenshtein
