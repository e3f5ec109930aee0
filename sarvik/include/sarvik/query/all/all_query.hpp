#pragma once
// `AllQuery`: every document of every segment, scored with the boost (1.0).

#include "sarvik/query/query.hpp"

namespace sarvik {

/// Documents 0 to max_doc - 1 of a segment, each scoring `boost`.
class AllScorer final : public Scorer {
 public:
  AllScorer(std::uint32_t max_doc, Score boost)
      : doc_(max_doc == 0 ? DOC_ID_END : 0), max_doc_(max_doc), boost_(boost) {}

  DocId advance() override {
    doc_ = (doc_ != DOC_ID_END && doc_ + 1 < max_doc_) ? doc_ + 1 : DOC_ID_END;
    return doc_;
  }
  /// A whole block by arithmetic when it stays below the segment's last document.
  std::size_t fill_buffer(DocBlock& block) override;
  [[nodiscard]] DocId doc() const override { return doc_; }
  [[nodiscard]] std::uint32_t size_hint() const override { return max_doc_; }
  Score score() override { return boost_; }

 private:
  DocId doc_;
  std::uint32_t max_doc_;
  Score boost_;
};

class AllWeight final : public Weight {
 public:
  [[nodiscard]] Result<ScorerPtr> scorer(const SegmentView& reader, Score boost) const override;
  /// "AllQuery" with 1.0 below max_doc; `no_match_error` otherwise.
  [[nodiscard]] Result<Explanation> explain(const SegmentView& reader, DocId doc) const override;
};

class AllQuery final : public Query {
 public:
  [[nodiscard]] QueryPtr box_clone() const override { return std::make_unique<AllQuery>(); }
  /// "AllQuery".
  [[nodiscard]] std::string debug_string() const override { return "AllQuery"; }
  [[nodiscard]] Result<WeightPtr> weight(const ScoringMode& mode) const override;
};

}  // namespace sarvik
