/*
 * Builds a constant-score scorer for one segment from the documents whose IP fast-field value lies
 * in the query's range. The lower and upper bounds are turned into one inclusive window of 128-bit
 * addresses, and any open end falls back to the column's smallest or largest value. The window and
 * the column go to a RangeDocSet, which is wrapped in a ConstScorer. The explanation rebuilds that
 * scorer with boost 1.
 */
#include "sarvik/query/range/range_query_ip_fastfield.hpp"

#include "sarvik/query/range/fast_field_range_query.hpp"
#include "sarvik/query/range/range_query_u64_fastfield.hpp"
#include "sarvik/query/simple_scorers.hpp"

namespace sarvik {

Result<ScorerPtr> IPFastFieldRangeWeight::scorer(const SegmentView& reader, Score boost) const {
  using common::Ipv6Addr;
  using common::u128;
  const FastFieldReaders* fast_fields = reader.fast_fields();
  if (fast_fields == nullptr) return std::make_unique<EmptyScorer>();
  auto found = fast_fields->column_opt_ip(field_);
  if (!found) return std::unexpected(std::move(found.error()));
  // A segment without this column, or a column with no values, matches nothing instead of failing.
  if (!*found || !(*found)->values) return std::make_unique<EmptyScorer>();
  columnar::Column<Ipv6Addr> column = std::move(**found);
  constexpr u128 kAllOnes = ~u128{0};

  Ipv6Addr start = column.values->min_value();
  switch (lower_.kind()) {
    case Bound<Ipv6Addr>::Kind::Included: start = *lower_.value(); break;
    case Bound<Ipv6Addr>::Kind::Excluded:
      // Nothing lies above the all-ones address, and adding 1 would wrap to zero and match every
      // address.
      if (lower_.value()->to_u128() == kAllOnes) return std::make_unique<EmptyScorer>();
      start = Ipv6Addr::from_u128(lower_.value()->to_u128() + 1);
      break;
    case Bound<Ipv6Addr>::Kind::Unbounded: break;
  }
  Ipv6Addr end = column.values->max_value();
  switch (upper_.kind()) {
    case Bound<Ipv6Addr>::Kind::Included: end = *upper_.value(); break;
    case Bound<Ipv6Addr>::Kind::Excluded:
      // Nothing lies below address zero, and subtracting 1 would wrap to all-ones.
      if (upper_.value()->to_u128() == 0) return std::make_unique<EmptyScorer>();
      end = Ipv6Addr::from_u128(upper_.value()->to_u128() - 1);
      break;
    case Bound<Ipv6Addr>::Kind::Unbounded: break;
  }
  // A start above the end simply finds no document.
  return std::make_unique<ConstScorer<RangeDocSet<Ipv6Addr>>>(RangeDocSet<Ipv6Addr>({start, end}, std::move(column)),
                                                              boost);
}

Result<Explanation> IPFastFieldRangeWeight::explain(const SegmentView& reader, DocId doc) const {
  return explain_const_scorer(scorer(reader, 1.0f), doc);
}

}  // namespace sarvik
