#pragma once
// The query language's grammar: query text to `UserInputAst`, all or nothing.
//
// The grammar is an ordered choice: alternatives are tried in order and the
// first that succeeds is kept. Each part of the text is parsed once, so the
// time is linear in the text's length, and nesting (parentheses and NOT) is
// limited to `kMaxNestingDepth` levels, so no text can make the parser or any
// walk over its tree recurse without bound.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sarvik/query_grammar/occur.hpp"
#include "sarvik/query_grammar/user_input_ast.hpp"

namespace sarvik::query_grammar {

/// Deepest accepted nesting of parentheses and NOT; one level more and the
/// text does not parse.
inline constexpr std::size_t kMaxNestingDepth = 256;

/// The text does not form a query. Carries no position and no reason: the
/// query parser reports the whole query text.
struct GrammarError {
  friend bool operator==(const GrammarError&, const GrammarError&) = default;
};

/// The tree of `text`, or `GrammarError` when the text does not form a query.
[[nodiscard]] std::expected<UserInputAst, GrammarError> parse_query(std::string_view text);

/// The top production with its final rewrite (what `parse_query` returns).
[[nodiscard]] std::expected<UserInputAst, GrammarError> parse_to_ast(std::string_view text);

/// An error of the expression aggregation: a byte position and a message.
struct LenientErrorInternal {
  std::size_t pos = 0;
  std::string message;

  friend bool operator==(const LenientErrorInternal&, const LenientErrorInternal&) = default;
};

/// One item of an expression chain: the operator before it, its sign and its
/// tree (entries without a tree are skipped).
struct ExpressionEntry {
  std::optional<BinaryOperand> operand;
  std::optional<Occur> occur;
  std::optional<UserInputAst> ast;
};

/// Groups a chain of items into clauses: AND binds tighter than OR, items
/// without an operator become siblings without an occurrence, a negated item
/// joined by OR becomes its own negative sub-clause. Never fails; an operator
/// before the first item is recorded as an error and otherwise ignored.
[[nodiscard]] std::pair<UserInputAst, std::vector<LenientErrorInternal>> aggregate_infallible_expressions(
    std::vector<ExpressionEntry> entries);

/// `aggregate_infallible_expressions` of `first` (without operator) followed
/// by `rest`; the tree, or the first recorded error.
[[nodiscard]] std::expected<UserInputAst, LenientErrorInternal> aggregate_binary_expressions(
    std::pair<std::optional<Occur>, UserInputAst> first, std::vector<ExpressionEntry> rest);

}  // namespace sarvik::query_grammar
