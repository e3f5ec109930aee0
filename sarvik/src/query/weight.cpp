/*
 * Default Weight behaviours built on scorer(). Each one builds a fresh scorer for the segment with
 * boost 1 and drives it: counting, visiting documents with or without scores, or a pruning loop
 * with a threshold. A scorer error is returned before any callback runs. score_of and
 * no_match_error serve explanation code elsewhere.
 */
#include "sarvik/query/weight.hpp"

#include <string>

namespace sarvik {

// Builds the invalid-argument error that explain paths return when a document is not matched.
SarvikError no_match_error(DocId doc) {
  return SarvikError::invalid_argument("Document #(" + std::to_string(doc) + ") does not match");
}

Result<Score> score_of(const Weight& weight, const SegmentView& reader, DocId doc) {
  auto scorer = weight.scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  // A scorer already past doc, or a seek that lands elsewhere, means doc does not match.
  if ((*scorer)->doc() > doc || (*scorer)->seek(doc) != doc) return std::unexpected(no_match_error(doc));
  return (*scorer)->score();
}

Result<std::uint32_t> Weight::count(const SegmentView& reader) const {
  auto scorer = this->scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  // With an alive bitset, deleted documents are left out of the count. Without one, every matching
  // document counts.
  if (const AliveBitSet* alive = reader.alive_bitset()) return (*scorer)->count(*alive);
  return (*scorer)->count_including_deleted();
}

Result<void> Weight::for_each(const SegmentView& reader, const ScoredDocCallback& callback) const {
  auto scorer = this->scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  for_each_scorer(**scorer, callback);
  return {};
}

Result<void> Weight::for_each_no_score(const SegmentView& reader, const DocsCallback& callback) const {
  auto scorer = this->scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  buffered_docset_loop(**scorer, callback);
  return {};
}

Result<void> Weight::for_each_pruning(Score threshold, const SegmentView& reader,
                                      const PruningCallback& callback) const {
  auto scorer = this->scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  pruning_scorer_loop(**scorer, threshold, callback);
  return {};
}

}  // namespace sarvik
