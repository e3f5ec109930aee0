#pragma once
// `PhrasePrefixQuery`: a phrase whose last token is only a prefix: the
// complete terms at their relative positions, followed at the prefix's
// position by a term of the field that starts with the prefix. The prefix is
// expanded per segment into at most `max_expansions` terms in byte order; a
// prefix alone becomes a range over the term dictionary with that cap.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "sarvik/postings/bm25_weight.hpp"
#include "sarvik/query/phrase/phrase_query.hpp"
#include "sarvik/query/phrase_prefix/phrase_prefix_scorer.hpp"
#include "sarvik/query/query.hpp"

namespace sarvik {

/// Terms a prefix expands into per segment, at most.
inline constexpr std::uint32_t kMaxPrefixExpansions = 50;

class PhrasePrefixWeight final : public Weight {
 public:
  /// `phrase_terms` is not empty; `bm25_weight` covers the complete terms only.
  PhrasePrefixWeight(PhraseTerms phrase_terms, std::pair<std::size_t, Term> prefix,
                     std::optional<Bm25Weight> bm25_weight, std::uint32_t max_expansions)
      : phrase_terms_(std::move(phrase_terms)),
        prefix_(std::move(prefix)),
        bm25_weight_(std::move(bm25_weight)),
        max_expansions_(max_expansions) {}

  [[nodiscard]] Result<FieldNormReader> fieldnorm_reader(const SegmentView& reader) const;
  /// None when a complete term is absent from the segment; a prefix without
  /// expansions still gives a scorer (that matches nothing).
  [[nodiscard]] Result<std::optional<PhrasePrefixScorer>> phrase_scorer(const SegmentView& reader,
                                                                        Score boost) const;

  [[nodiscard]] Result<ScorerPtr> scorer(const SegmentView& reader, Score boost) const override;
  /// "Phrase Prefix Scorer", with BM25's explanation of the prefix
  /// coincidences when scoring.
  [[nodiscard]] Result<Explanation> explain(const SegmentView& reader, DocId doc) const override;

 private:
  PhraseTerms phrase_terms_;
  std::pair<std::size_t, Term> prefix_;
  std::optional<Bm25Weight> bm25_weight_;
  std::uint32_t max_expansions_;
};

class PhrasePrefixQuery final : public Query {
 public:
  /// At least one term, all of one field (a broken caller contract
  /// otherwise); sorted by offset, stably; the last becomes the prefix.
  [[nodiscard]] static PhrasePrefixQuery new_with_offset(PhraseTerms terms);

  [[nodiscard]] QueryPtr box_clone() const override { return std::make_unique<PhrasePrefixQuery>(*this); }
  /// "PhrasePrefixQuery { field: Field(n), phrase_terms: [...], prefix: (n, Term…), max_expansions: 50 }".
  [[nodiscard]] std::string debug_string() const override;
  /// With complete terms: positions must be indexed (`SchemaError`
  /// otherwise). Without: the weight of the range from the prefix to its
  /// successor, capped at `max_expansions` terms. Refused first when the
  /// query counts more than `MAX_DISTINCT_CLAUSES`.
  [[nodiscard]] Result<WeightPtr> weight(const ScoringMode& mode) const override;
  /// Each complete term, in order, with positions needed; not the prefix.
  void query_terms(const TermVisitor& visitor) const override {
    for (const auto& [offset, term] : phrase_terms_) visitor(term, true);
  }
  /// A cursor per complete term and per expansion the prefix may take; a
  /// prefix alone collects its range into a bit set and counts one.
  [[nodiscard]] std::size_t cursor_count() const override {
    return phrase_terms_.empty() ? 1 : phrase_terms_.size() + max_expansions_;
  }

  [[nodiscard]] Field field() const { return field_; }
  [[nodiscard]] const PhraseTerms& phrase_terms() const { return phrase_terms_; }
  [[nodiscard]] const std::pair<std::size_t, Term>& prefix() const { return prefix_; }
  [[nodiscard]] std::uint32_t max_expansions() const { return max_expansions_; }

 private:
  PhrasePrefixQuery(Field field, PhraseTerms phrase_terms, std::pair<std::size_t, Term> prefix)
      : field_(field), phrase_terms_(std::move(phrase_terms)), prefix_(std::move(prefix)) {}

  Field field_;
  PhraseTerms phrase_terms_;
  std::pair<std::size_t, Term> prefix_;
  std::uint32_t max_expansions_ = kMaxPrefixExpansions;
};

}  // namespace sarvik
