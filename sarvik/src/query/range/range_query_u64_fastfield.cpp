/*
 * Builds constant-score range scorers over u64 fast-field columns, and defines
 * explain_const_scorer, which the IP variant also uses. The column is looked up leniently through
 * the weight's column type filter. The bounds become an inclusive window [start, end], with start
 * clamped up to the column's minimum and open ends taken from its minimum and maximum. An empty
 * window, a missing column or an impossible exclusive bound gives an EmptyScorer.
 */
#include "sarvik/query/range/range_query_u64_fastfield.hpp"

#include <algorithm>
#include <limits>

#include "sarvik/query/range/fast_field_range_query.hpp"
#include "sarvik/query/simple_scorers.hpp"

namespace sarvik {

// A scorer error is passed on unchanged. Otherwise the scorer is moved onto doc, and the
// explanation carries its constant score.
Result<Explanation> explain_const_scorer(Result<ScorerPtr> scorer, DocId doc) {
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  // Checking doc() first avoids seeking backwards. A scorer already past doc, or a seek that lands
  // elsewhere, means doc does not match.
  if ((*scorer)->doc() > doc || (*scorer)->seek(doc) != doc) return std::unexpected(no_match_error(doc));
  return Explanation("Const", (*scorer)->score());
}

Result<ScorerPtr> FastFieldRangeWeight::scorer(const SegmentView& reader, Score boost) const {
  const FastFieldReaders* fast_fields = reader.fast_fields();
  if (fast_fields == nullptr) return std::make_unique<EmptyScorer>();
  auto found = fast_fields->u64_lenient_for_type(column_type_filter_, field_);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found || !(*found)->first.values) return std::make_unique<EmptyScorer>();
  columnar::Column<std::uint64_t> column = std::move((*found)->first);
  const std::uint64_t min = column.values->min_value();
  const std::uint64_t max = column.values->max_value();

  // The window of values, clamped to the column's smallest value.
  std::uint64_t start = min;
  switch (lower_.kind()) {
    case Bound<std::uint64_t>::Kind::Included: start = std::max(*lower_.value(), min); break;
    case Bound<std::uint64_t>::Kind::Excluded:
      // Excluding the largest u64 leaves nothing above it, and adding 1 would wrap to 0.
      if (*lower_.value() == std::numeric_limits<std::uint64_t>::max()) return std::make_unique<EmptyScorer>();
      // Example: Excluded(10) with column minimum 3 gives start 11, while Excluded(1) with minimum
      // 5 gives start 5.
      start = std::max(*lower_.value() + 1, min);
      break;
    case Bound<std::uint64_t>::Kind::Unbounded: break;
  }
  std::uint64_t end = max;
  switch (upper_.kind()) {
    case Bound<std::uint64_t>::Kind::Included: end = *upper_.value(); break;
    case Bound<std::uint64_t>::Kind::Excluded:
      // Excluding 0 leaves nothing below it, and subtracting 1 would wrap to the largest u64.
      if (*upper_.value() == 0) return std::make_unique<EmptyScorer>();
      end = *upper_.value() - 1;
      break;
    case Bound<std::uint64_t>::Kind::Unbounded: break;
  }
  // Example: Included(50) against a column maximum of 40 with no upper bound gives start 50 and
  // end 40, so nothing matches. Included(7) with Excluded(7) gives end 6, which is also empty.
  if (start > end) return std::make_unique<EmptyScorer>();
  return std::make_unique<ConstScorer<RangeDocSet<std::uint64_t>>>(
      RangeDocSet<std::uint64_t>({start, end}, std::move(column)), boost);
}

Result<Explanation> FastFieldRangeWeight::explain(const SegmentView& reader, DocId doc) const {
  return explain_const_scorer(scorer(reader, 1.0f), doc);
}

}  // namespace sarvik
