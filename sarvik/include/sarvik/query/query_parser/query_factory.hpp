#pragma once
// The seam between the query parser and the executable queries: the parser
// decides which query each node of the logical tree becomes
// (`convert_to_query`), a `QueryFactory` builds it. The engine's factory
// builds its boxed query objects; tests build descriptions.
//
// Seam for the query classes: the engine's factory, a `QueryFactory` over the
// boxed `Query` (EmptyQuery, AllQuery, BooleanQuery, TermQuery,
// FuzzyTermQuery, PhraseQuery::new_with_offset_and_slop,
// PhrasePrefixQuery::new_with_offset, RangeQuery, TermSetQuery, BoostQuery),
// lands with those classes, together with `QueryParser::parse_query(text)`,
// which is `parse_query(text, factory)` with that factory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sarvik/core/field.hpp"
#include "sarvik/query/bound.hpp"
#include "sarvik/query/query_parser/logical_ast.hpp"
#include "sarvik/schema/index_record_option.hpp"
#include "sarvik/schema/term.hpp"
#include "sarvik/schema/type.hpp"

namespace sarvik {

/// How the terms of one field are matched when fuzzy matching is set for it.
struct FuzzySetting {
  /// Match the term as a prefix of indexed terms.
  bool prefix = false;
  /// Largest edit distance.
  std::uint8_t distance = 0;
  /// A transposition of two neighbouring characters costs one edit.
  bool transposition_cost_one = false;

  friend bool operator==(const FuzzySetting&, const FuzzySetting&) = default;
};

using FuzzySettings = std::unordered_map<Field, FuzzySetting>;

/// Builds the executable query of each kind; `Q` is the query handle (the
/// engine's boxed query). Each method takes ownership of what it is given.
template <typename Q>
class QueryFactory {
 public:
  virtual ~QueryFactory() = default;

  /// Matches nothing.
  virtual Q empty_query() = 0;
  /// Matches every document.
  virtual Q all_query() = 0;
  /// The clauses in order, each with its occurrence.
  virtual Q boolean_query(std::vector<std::pair<Occur, Q>> clauses) = 0;
  /// One term, scored with the postings' `record` option.
  virtual Q term_query(Term term, IndexRecordOption record) = 0;
  /// Terms within `distance` edits of `term` (or of a prefix of them).
  virtual Q fuzzy_term_query(Term term, std::uint8_t distance, bool transposition_cost_one, bool prefix) = 0;
  /// Terms at their token positions, within `slop`.
  virtual Q phrase_query(std::vector<std::pair<std::size_t, Term>> terms, std::uint32_t slop) = 0;
  /// Terms at their token positions, the last one a prefix.
  virtual Q phrase_prefix_query(std::vector<std::pair<std::size_t, Term>> terms) = 0;
  /// Values of the field named `field` of type `value_type` between two
  /// bounds over value bytes (a term's bytes after its 5-byte header).
  virtual Q range_query(std::string field, Type value_type, Bound<std::vector<std::uint8_t>> lower,
                        Bound<std::vector<std::uint8_t>> upper) = 0;
  /// Any of the terms.
  virtual Q term_set_query(std::vector<Term> terms) = 0;
  /// `query` with its scores multiplied by `factor`.
  virtual Q boost_query(Q query, float factor) = 0;
};

/// The executable query of a logical tree: a clause is trimmed first and
/// becomes the empty query when nothing remains, otherwise a boolean query of
/// its remaining children; a term becomes a fuzzy term query when its field
/// has a fuzzy setting, otherwise a term query with frequencies; a phrase with
/// the prefix flag a phrase prefix query, otherwise a phrase query; ranges
/// become range queries over value bytes, sets term set queries, All the all
/// query, boosts boost queries.
template <typename Q>
[[nodiscard]] Q convert_to_query(const FuzzySettings& fuzzy, LogicalAst ast, QueryFactory<Q>& factory);

namespace query_parser_detail {

/// `convert_to_query` of a tree whose clauses are already trimmed: trimming
/// again would change nothing, and skipping it keeps the work linear however
/// deep the clauses nest.
template <typename Q>
[[nodiscard]] Q convert_trimmed(const FuzzySettings& fuzzy, LogicalAst ast, QueryFactory<Q>& factory) {
  if (LogicalAst::Clause* clause = ast.as_clause()) {
    std::vector<std::pair<Occur, Q>> clauses;
    clauses.reserve(clause->children.size());
    for (LogicalClauseEntry& child : clause->children) {
      clauses.emplace_back(child.occur, convert_trimmed(fuzzy, std::move(child.ast), factory));
    }
    return factory.boolean_query(std::move(clauses));
  }
  if (LogicalAst::Boost* boost = ast.as_boost()) {
    // Trimming stops at a boost: its child is converted (and trimmed) afresh.
    const float factor = boost->factor();
    return factory.boost_query(convert_to_query(fuzzy, std::move(boost->ast()), factory), factor);
  }
  LogicalLiteral& literal = std::get<LogicalLiteral>(ast.value());
  if (Term* term = std::get_if<Term>(&literal.value)) {
    if (const auto setting = fuzzy.find(term->field()); setting != fuzzy.end()) {
      return factory.fuzzy_term_query(std::move(*term), setting->second.distance,
                                      setting->second.transposition_cost_one, setting->second.prefix);
    }
    return factory.term_query(std::move(*term), IndexRecordOption::WithFreqs);
  }
  if (LogicalPhrase* phrase = std::get_if<LogicalPhrase>(&literal.value)) {
    if (phrase->prefix) {
      return factory.phrase_prefix_query(std::move(phrase->terms));
    }
    return factory.phrase_query(std::move(phrase->terms), phrase->slop);
  }
  if (LogicalRange* range = std::get_if<LogicalRange>(&literal.value)) {
    const auto value_bytes = [](const Term& term) {
      const auto bytes = term.serialized_value_bytes();
      return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
    return factory.range_query(std::move(range->field), range->value_type, range->lower.map(value_bytes),
                               range->upper.map(value_bytes));
  }
  if (LogicalSet* set = std::get_if<LogicalSet>(&literal.value)) {
    return factory.term_set_query(std::move(set->elements));
  }
  return factory.all_query();
}

}  // namespace query_parser_detail

template <typename Q>
[[nodiscard]] Q convert_to_query(const FuzzySettings& fuzzy, LogicalAst ast, QueryFactory<Q>& factory) {
  if (ast.as_clause() != nullptr) {
    std::optional<LogicalAst> trimmed = trim_ast(std::move(ast));
    if (!trimmed) {
      return factory.empty_query();
    }
    return query_parser_detail::convert_trimmed(fuzzy, std::move(*trimmed), factory);
  }
  return query_parser_detail::convert_trimmed(fuzzy, std::move(ast), factory);
}

}  // namespace sarvik
