#pragma once
// `FuzzyTermQuery`: the documents holding a term of the field within a small
// edit distance of a text (or, in prefix form, a term that starts with
// something within it), all scored with the boost. `DfaWrapper` presents a
// Levenshtein DFA to the dictionary streams.

#include <cstdint>
#include <memory>

#include "sarvik/levenshtein/levenshtein_dfa.hpp"
#include "sarvik/query/query.hpp"
#include "sarvik/schema/term.hpp"

namespace sarvik {

/// One Levenshtein DFA as a dictionary automaton; state 0 is dead.
class DfaWrapper {
 public:
  using State = levenshtein::LevenshteinDfa::State;

  explicit DfaWrapper(levenshtein::LevenshteinDfa dfa) : dfa_(std::move(dfa)) {}

  [[nodiscard]] State start() const { return dfa_.start(); }
  [[nodiscard]] bool is_match(State s) const { return dfa_.is_match(s); }
  [[nodiscard]] bool can_match(State s) const { return dfa_.can_match(s); }
  [[nodiscard]] State accept(State s, std::uint8_t byte) const { return dfa_.accept(s, byte); }
  [[nodiscard]] const levenshtein::LevenshteinDfa& dfa() const { return dfa_; }

 private:
  levenshtein::LevenshteinDfa dfa_;
};

/// The process-wide builder for (distance 0..2, transposition rule), made on
/// first use.
[[nodiscard]] const levenshtein::LevenshteinBuilder& levenshtein_builder(std::uint8_t distance,
                                                                         bool transposition_cost_one);

class FuzzyTermQuery final : public Query {
 public:
  FuzzyTermQuery(Term term, std::uint8_t distance, bool transposition_cost_one, bool prefix = false)
      : term_(std::move(term)), distance_(distance), transposition_cost_one_(transposition_cost_one), prefix_(prefix) {}
  /// The prefix form.
  [[nodiscard]] static FuzzyTermQuery new_prefix(Term term, std::uint8_t distance, bool transposition_cost_one) {
    return FuzzyTermQuery(std::move(term), distance, transposition_cost_one, true);
  }

  [[nodiscard]] QueryPtr box_clone() const override { return std::make_unique<FuzzyTermQuery>(*this); }
  /// "FuzzyTermQuery { term: …, distance: …, transposition_cost_one: …, prefix: … }".
  [[nodiscard]] std::string debug_string() const override;
  /// Distance 3 or more, a term that is not text and value bytes that are not
  /// UTF-8 are invalid arguments. Scoring is ignored.
  [[nodiscard]] Result<WeightPtr> weight(const ScoringMode& mode) const override;

  [[nodiscard]] const Term& term() const { return term_; }

 private:
  Term term_;
  std::uint8_t distance_;
  bool transposition_cost_one_;
  bool prefix_;
};

}  // namespace sarvik
