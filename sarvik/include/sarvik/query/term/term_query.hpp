#pragma once
// `TermQuery`: the documents holding one term, scored with BM25 over the
// searcher's statistics; `TermWeight` builds a `TermScorer` per segment.

#include <optional>

#include "sarvik/postings/bm25_weight.hpp"
#include "sarvik/query/query.hpp"
#include "sarvik/query/term/term_scorer.hpp"
#include "sarvik/schema/index_record_option.hpp"
#include "sarvik/schema/term.hpp"

namespace sarvik {

class TermWeight final : public Weight {
 public:
  TermWeight(Term term, IndexRecordOption record_option, Bm25Weight similarity, bool scoring_enabled)
      : term_(std::move(term)),
        record_option_(record_option),
        similarity_(std::move(similarity)),
        scoring_enabled_(scoring_enabled) {}

  /// The scorer held by value: postings of the term (empty when the segment
  /// lacks it), the field's norms (constant id 1 without scoring or without
  /// stored norms), the similarity times `boost`.
  [[nodiscard]] Result<TermScorer> specialized_scorer(const SegmentView& reader, Score boost) const;

  [[nodiscard]] Result<ScorerPtr> scorer(const SegmentView& reader, Score boost) const override;
  /// BM25's explanation with the context "Term=<term>".
  [[nodiscard]] Result<Explanation> explain(const SegmentView& reader, DocId doc) const override;
  /// From the term dictionary alone unless the segment has deletes.
  [[nodiscard]] Result<std::uint32_t> count(const SegmentView& reader) const override;
  [[nodiscard]] Result<void> for_each(const SegmentView& reader, const ScoredDocCallback& callback) const override;
  [[nodiscard]] Result<void> for_each_no_score(const SegmentView& reader,
                                               const DocsCallback& callback) const override;
  /// Block-max pruning over the single term.
  [[nodiscard]] Result<void> for_each_pruning(Score threshold, const SegmentView& reader,
                                              const PruningCallback& callback) const override;

  [[nodiscard]] const Term& term() const { return term_; }

 private:
  Term term_;
  IndexRecordOption record_option_;
  Bm25Weight similarity_;
  bool scoring_enabled_;
};

class TermQuery final : public Query {
 public:
  TermQuery(Term term, IndexRecordOption record_option) : term_(std::move(term)), record_option_(record_option) {}

  /// Fails with a schema error when the term's field is not indexed.
  [[nodiscard]] Result<TermWeight> specialized_weight(const ScoringMode& mode) const;

  [[nodiscard]] QueryPtr box_clone() const override { return std::make_unique<TermQuery>(term_, record_option_); }
  /// "TermQuery(<term's debug text>)".
  [[nodiscard]] std::string debug_string() const override;
  [[nodiscard]] Result<WeightPtr> weight(const ScoringMode& mode) const override;
  void query_terms(const TermVisitor& visitor) const override { visitor(term_, false); }

  [[nodiscard]] const Term& term() const { return term_; }
  [[nodiscard]] IndexRecordOption record_option() const { return record_option_; }

 private:
  Term term_;
  IndexRecordOption record_option_;
};

/// The similarity of weights built with scoring off: idf "<no score>" of 1.0
/// and an average length of 1.
[[nodiscard]] Bm25Weight no_score_weight();

}  // namespace sarvik
