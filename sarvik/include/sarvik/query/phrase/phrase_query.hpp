#pragma once
// `PhraseQuery`: the documents in which the terms of one field occur at the
// given relative positions, within a slop; `PhraseWeight` builds a
// `PhraseScorer` per segment.

#include <optional>
#include <utility>
#include <vector>

#include "sarvik/postings/bm25_weight.hpp"
#include "sarvik/query/phrase/phrase_scorer.hpp"
#include "sarvik/query/query.hpp"
#include "sarvik/schema/term.hpp"

namespace sarvik {

/// (position in the phrase, term) pairs.
using PhraseTerms = std::vector<std::pair<std::size_t, Term>>;

/// The field norms a phrase weight scores with: the segment's for `field`
/// when scoring and stored, else the constant id 1.
[[nodiscard]] Result<FieldNormReader> phrase_fieldnorm_reader(const SegmentView& reader, Field field, bool scoring);

/// Opens each term's postings with positions; none when a term is absent
/// from the segment.
[[nodiscard]] Result<std::optional<std::vector<std::pair<std::size_t, SegmentPostings>>>> open_phrase_postings(
    const SegmentView& reader, const PhraseTerms& terms);

/// `SchemaError` "Applied phrase query on field "<name>", which does not have
/// positions indexed" unless the field is a text or JSON field with positions.
[[nodiscard]] Result<void> check_positions_indexed(const Schema& schema, Field field);

class PhraseWeight final : public Weight {
 public:
  PhraseWeight(PhraseTerms phrase_terms, std::optional<Bm25Weight> bm25_weight, std::uint32_t slop)
      : phrase_terms_(std::move(phrase_terms)), bm25_weight_(std::move(bm25_weight)), slop_(slop) {}

  [[nodiscard]] Result<FieldNormReader> fieldnorm_reader(const SegmentView& reader) const;
  /// None when some term does not occur in the segment.
  [[nodiscard]] Result<std::optional<PhraseScorer>> phrase_scorer(const SegmentView& reader, Score boost) const;

  [[nodiscard]] Result<ScorerPtr> scorer(const SegmentView& reader, Score boost) const override;
  /// "Phrase Scorer", with BM25's explanation of the phrase frequency when scoring.
  [[nodiscard]] Result<Explanation> explain(const SegmentView& reader, DocId doc) const override;

 private:
  PhraseTerms phrase_terms_;
  std::optional<Bm25Weight> bm25_weight_;
  std::uint32_t slop_;
};

class PhraseQuery final : public Query {
 public:
  /// Terms at consecutive positions, exact.
  [[nodiscard]] static PhraseQuery from_terms(std::vector<Term> terms);
  /// At least two terms of one field (a broken caller contract otherwise);
  /// sorted by offset, stably.
  [[nodiscard]] static PhraseQuery new_with_offset_and_slop(PhraseTerms terms, std::uint32_t slop);

  [[nodiscard]] QueryPtr box_clone() const override { return std::make_unique<PhraseQuery>(*this); }
  /// "PhraseQuery { field: Field(n), phrase_terms: [(0, Term…), …], slop: n }".
  [[nodiscard]] std::string debug_string() const override;
  /// Refused when the phrase has more than `MAX_DISTINCT_CLAUSES` terms.
  [[nodiscard]] Result<WeightPtr> weight(const ScoringMode& mode) const override;
  /// Each term, in order, with positions needed.
  void query_terms(const TermVisitor& visitor) const override {
    for (const auto& [offset, term] : phrase_terms_) visitor(term, true);
  }
  /// One postings cursor per term, a repeated term included.
  [[nodiscard]] std::size_t cursor_count() const override { return phrase_terms_.size(); }

  [[nodiscard]] Field field() const { return field_; }
  [[nodiscard]] const PhraseTerms& phrase_terms() const { return phrase_terms_; }
  [[nodiscard]] std::uint32_t slop() const { return slop_; }
  void set_slop(std::uint32_t slop) { slop_ = slop; }

 private:
  PhraseQuery(Field field, PhraseTerms terms, std::uint32_t slop)
      : field_(field), phrase_terms_(std::move(terms)), slop_(slop) {}

  Field field_;
  PhraseTerms phrase_terms_;
  std::uint32_t slop_;
};

/// "[(0, <term>), (1, <term>)]".
[[nodiscard]] std::string phrase_terms_debug(const PhraseTerms& terms);

}  // namespace sarvik
