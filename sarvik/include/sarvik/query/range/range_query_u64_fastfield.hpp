#pragma once
// `FastFieldRangeWeight`: a range over the order-preserving u64 image of a
// fast field's values (u64, i64, f64, bool and date fields), scanned in the
// field's column; every match scores the boost.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sarvik/columnar/column_type.hpp"
#include "sarvik/query/bound.hpp"
#include "sarvik/query/weight.hpp"

namespace sarvik {

class FastFieldRangeWeight final : public Weight {
 public:
  /// `column_type_filter`: the column types accepted; any when none.
  FastFieldRangeWeight(std::string field, Bound<std::uint64_t> lower, Bound<std::uint64_t> upper,
                       std::optional<std::vector<columnar::ColumnType>> column_type_filter = {})
      : field_(std::move(field)),
        lower_(std::move(lower)),
        upper_(std::move(upper)),
        column_type_filter_(std::move(column_type_filter)) {}

  /// Empty when the segment has no such column or the range holds no value
  /// of it.
  [[nodiscard]] Result<ScorerPtr> scorer(const SegmentView& reader, Score boost) const override;
  /// "Const" of value 1.0 for a match.
  [[nodiscard]] Result<Explanation> explain(const SegmentView& reader, DocId doc) const override;

 private:
  std::string field_;
  Bound<std::uint64_t> lower_;
  Bound<std::uint64_t> upper_;
  std::optional<std::vector<columnar::ColumnType>> column_type_filter_;
};

/// "Const" of the scorer's score when `scorer` seeks onto `doc`, else `no_match_error`.
[[nodiscard]] Result<Explanation> explain_const_scorer(Result<ScorerPtr> scorer, DocId doc);

}  // namespace sarvik
