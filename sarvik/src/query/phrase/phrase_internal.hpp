#pragma once
// What the phrase and the phrase prefix queries share beyond the public
// phrase helpers: the exact intersection of position lists, and the weight's
// steps that do not depend on how the last term is matched.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sarvik/postings/bm25_weight.hpp"
#include "sarvik/query/phrase/phrase_query.hpp"
#include "sarvik/query/simple_scorers.hpp"

namespace sarvik::phrase_internal {

/// Exact intersection in place: the values of `left` also in `right`,
/// written in order to its front. Both lists ascend.
inline void intersection_in_place(std::vector<std::uint32_t>& left, const std::vector<std::uint32_t>& right) {
  std::size_t a = 0;
  std::size_t b = 0;
  std::size_t written = 0;
  while (a < left.size() && b < right.size()) {
    if (left[a] == right[b]) {
      left[written++] = left[a];
      ++a, ++b;
    } else if (left[a] < right[b]) {
      ++a;
    } else {
      ++b;
    }
  }
  left.resize(written);
}

/// Values present in both ascending lists; equal values count once each side.
[[nodiscard]] inline std::uint32_t intersection_count(const std::vector<std::uint32_t>& left,
                                                      const std::vector<std::uint32_t>& right) {
  std::size_t a = 0;
  std::size_t b = 0;
  std::uint32_t count = 0;
  while (a < left.size() && b < right.size()) {
    if (left[a] == right[b]) {
      ++count, ++a, ++b;
    } else if (left[a] < right[b]) {
      ++a;
    } else {
      ++b;
    }
  }
  return count;
}

/// What a phrase-like scorer starts from on one segment.
struct PhraseParts {
  std::optional<Bm25Weight> bm25_weight;  // boosted; none when not scoring
  FieldNormReader field_norms;            // see `phrase_fieldnorm_reader`
  std::vector<std::pair<std::size_t, SegmentPostings>> postings;  // each term's, with positions
};

/// The parts of `terms` on `reader`, with `bm25_weight` boosted by `boost`;
/// none when a term is absent from the segment.
[[nodiscard]] Result<std::optional<PhraseParts>> open_phrase_parts(const SegmentView& reader, const PhraseTerms& terms,
                                                                   const std::optional<Bm25Weight>& bm25_weight,
                                                                   Score boost);

/// Sorts `terms` by offset, stably, and returns their field; all terms must
/// be of one field (a broken caller contract otherwise). Not empty.
[[nodiscard]] Field sort_phrase_terms(PhraseTerms& terms);

/// BM25 over the phrase's terms when `mode` scores; none otherwise.
[[nodiscard]] Result<std::optional<Bm25Weight>> phrase_bm25_weight(const ScoringMode& mode, const PhraseTerms& terms);

/// A weight's boxed scorer from its `phrase_scorer`: an empty scorer where
/// the segment lacks a term.
template <class PhraseLikeScorer>
[[nodiscard]] Result<ScorerPtr> boxed_scorer(Result<std::optional<PhraseLikeScorer>> scorer) {
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  if (!*scorer) return std::make_unique<EmptyScorer>();
  return std::make_unique<PhraseLikeScorer>(std::move(**scorer));
}

/// The explanation `name` of `doc` by a phrase-like weight (one with
/// `phrase_scorer` and `fieldnorm_reader`), with BM25's explanation of the
/// phrase frequency when scoring; `no_match_error` where `doc` does not match.
template <class PhraseLikeWeight>
[[nodiscard]] Result<Explanation> explain_phrase(const PhraseLikeWeight& weight, const SegmentView& reader, DocId doc,
                                                 const std::optional<Bm25Weight>& bm25_weight, const char* name) {
  auto scorer = weight.phrase_scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  if (!*scorer || (*scorer)->doc() > doc || (*scorer)->seek(doc) != doc) {
    return std::unexpected(no_match_error(doc));
  }
  auto norms = weight.fieldnorm_reader(reader);
  if (!norms) return std::unexpected(std::move(norms.error()));
  const std::uint8_t norm_id = norms->norm_id(doc);
  Explanation explanation(name, (*scorer)->score());
  if (bm25_weight) explanation.add_detail(bm25_weight->explain(norm_id, (*scorer)->phrase_freq()));
  return explanation;
}

}  // namespace sarvik::phrase_internal
