#pragma once
// `Weight`: a query prepared for one search; it builds one scorer per segment
// and runs the loops collectors use. Immutable once built; the segments of a
// search may use it from several threads at once.

#include <cstdint>
#include <string>

#include "sarvik/core/error.hpp"
#include "sarvik/core/explanation.hpp"
#include "sarvik/query/docset.hpp"
#include "sarvik/query/segment_view.hpp"

namespace sarvik {

/// `InvalidArgument` "Document #(<doc>) does not match".
[[nodiscard]] SarvikError no_match_error(DocId doc);

class Weight {
 public:
  virtual ~Weight() = default;

  /// The scorer of one segment; every score it gives is multiplied by `boost`.
  [[nodiscard]] virtual Result<ScorerPtr> scorer(const SegmentView& reader, Score boost) const = 0;
  /// Why `doc` scores what it does; `no_match_error` when it does not match.
  [[nodiscard]] virtual Result<Explanation> explain(const SegmentView& reader, DocId doc) const = 0;
  /// Alive matching documents of the segment.
  [[nodiscard]] virtual Result<std::uint32_t> count(const SegmentView& reader) const;
  /// Every matching (document, score) in order.
  [[nodiscard]] virtual Result<void> for_each(const SegmentView& reader, const ScoredDocCallback& callback) const;
  /// Every matching document, by blocks of 64.
  [[nodiscard]] virtual Result<void> for_each_no_score(const SegmentView& reader,
                                                       const DocsCallback& callback) const;
  /// Every matching document whose score is strictly above the threshold in
  /// force; the callback returns the new threshold.
  [[nodiscard]] virtual Result<void> for_each_pruning(Score threshold, const SegmentView& reader,
                                                      const PruningCallback& callback) const;
};

using WeightPtr = std::unique_ptr<Weight>;

/// The score `weight`'s scorer (boost 1) gives `doc` in `reader`;
/// `no_match_error` when it does not match. What explanations that report the
/// scored value put first.
[[nodiscard]] Result<Score> score_of(const Weight& weight, const SegmentView& reader, DocId doc);

}  // namespace sarvik
