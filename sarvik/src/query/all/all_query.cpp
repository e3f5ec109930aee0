/*
 * Implements the query that matches every document of a segment. The weight builds a scorer over
 * all ids below `max_doc()` whose score is the boost. `explain` reports 1.0 for any id in range,
 * whatever the boost.
 */
#include "sarvik/query/all/all_query.hpp"

namespace sarvik {

std::size_t AllScorer::fill_buffer(DocBlock& block) {
  if (doc_ == DOC_ID_END) return 0;
  // A whole block is filled only when it ends strictly before `max_doc_`; otherwise the base
  // `DocSet` fill handles the tail. For example, with a block length of 4 and max_doc 10, doc 4
  // fills 4..7, but at doc 8, 12 is not below 10.
  if (static_cast<std::uint64_t>(doc_) + DOC_BLOCK_LEN < max_doc_) {
    for (std::size_t i = 0; i < DOC_BLOCK_LEN; ++i) block[i] = doc_ + static_cast<DocId>(i);
    doc_ += DOC_BLOCK_LEN;
    return DOC_BLOCK_LEN;
  }
  return DocSet::fill_buffer(block);
}

Result<ScorerPtr> AllWeight::scorer(const SegmentView& reader, Score boost) const {
  // The boost is the score of the all-documents scorer (1.0 x boost).
  return std::make_unique<AllScorer>(reader.max_doc(), boost);
}

Result<Explanation> AllWeight::explain(const SegmentView& reader, DocId doc) const {
  if (doc >= reader.max_doc()) return std::unexpected(no_match_error(doc));
  return Explanation("AllQuery", 1.0f);
}

Result<WeightPtr> AllQuery::weight(const ScoringMode&) const { return std::make_unique<AllWeight>(); }

}  // namespace sarvik
