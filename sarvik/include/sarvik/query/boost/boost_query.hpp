#pragma once
// `BoostQuery`: another query with its scores multiplied by a factor.

#include <string>

#include "sarvik/query/query.hpp"

namespace sarvik {

/// The shortest decimal text (no exponent) that reads back as `value`: 2.0
/// is "2", 0.5 is "0.5".
[[nodiscard]] std::string format_score(float value);

/// The underlying scorer's documents; its score x boost.
class BoostScorer final : public Scorer {
 public:
  BoostScorer(ScorerPtr underlying, Score boost) : underlying_(std::move(underlying)), boost_(boost) {}

  DocId advance() override { return underlying_->advance(); }
  DocId seek(DocId target) override { return underlying_->seek(target); }
  std::size_t fill_buffer(DocBlock& block) override { return underlying_->fill_buffer(block); }
  [[nodiscard]] DocId doc() const override { return underlying_->doc(); }
  [[nodiscard]] std::uint32_t size_hint() const override { return underlying_->size_hint(); }
  std::uint32_t count(const AliveBitSet& alive) override { return underlying_->count(alive); }
  std::uint32_t count_including_deleted() override { return underlying_->count_including_deleted(); }
  Score score() override { return underlying_->score() * boost_; }

 private:
  ScorerPtr underlying_;
  Score boost_;
};

class BoostWeight final : public Weight {
 public:
  BoostWeight(WeightPtr weight, Score boost) : weight_(std::move(weight)), boost_(boost) {}

  [[nodiscard]] Result<ScorerPtr> scorer(const SegmentView& reader, Score boost) const override {
    return weight_->scorer(reader, boost * boost_);
  }
  /// "Boost x<boost> of ..." over the inner explanation; its value is the
  /// score the boosted scorer gives the document.
  [[nodiscard]] Result<Explanation> explain(const SegmentView& reader, DocId doc) const override;
  [[nodiscard]] Result<std::uint32_t> count(const SegmentView& reader) const override {
    return weight_->count(reader);
  }

 private:
  WeightPtr weight_;
  Score boost_;
};

class BoostQuery final : public Query {
 public:
  BoostQuery(QueryPtr query, Score boost)
      : query_(std::move(query)), boost_(boost), cursor_count_(query_->cursor_count()) {}

  [[nodiscard]] QueryPtr box_clone() const override {
    return std::make_unique<BoostQuery>(query_->box_clone(), boost_);
  }
  /// "Boost(query=<inner>, boost=<boost>)".
  [[nodiscard]] std::string debug_string() const override {
    return "Boost(query=" + query_->debug_string() + ", boost=" + format_score(boost_) + ")";
  }
  /// The inner weight, boosted only when scoring is enabled.
  [[nodiscard]] Result<WeightPtr> weight(const ScoringMode& mode) const override;
  void query_terms(const TermVisitor& visitor) const override { query_->query_terms(visitor); }
  /// The inner query's.
  [[nodiscard]] std::size_t cursor_count() const override { return cursor_count_; }

  [[nodiscard]] const Query& query() const { return *query_; }
  [[nodiscard]] Score boost() const { return boost_; }

 private:
  QueryPtr query_;
  Score boost_;
  std::size_t cursor_count_;
};

}  // namespace sarvik
