#pragma once
// `QueryParser`: query text to a query over one index's schema. The grammar
// gives the user-input tree; the parser resolves its fields, types and
// analyses its values into the logical tree, reporting the first error in tree
// order; `convert_to_query` then builds the executable query through a
// `QueryFactory`.

#include <cstdint>
#include <expected>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sarvik/core/field.hpp"
#include "sarvik/query/query_parser/logical_ast.hpp"
#include "sarvik/query/query_parser/query_factory.hpp"
#include "sarvik/query/query_parser/query_parser_error.hpp"
#include "sarvik/query_grammar/user_input_ast.hpp"
#include "sarvik/schema/schema.hpp"
#include "sarvik/tokenizer/tokenizer_manager.hpp"

namespace sarvik {

class Index;

/// Parses query text over a schema and its analyzers. Read-only after set-up:
/// one parser may parse any number of texts, from any thread.
class QueryParser {
 public:
  /// A parser over `schema` and the analyzers of `tokenizer_manager` (both
  /// shared, as an index holds them); a value that names no field is searched
  /// in `default_fields`, in that order. No boosts, no fuzzy fields, and
  /// clauses without an occurrence are Should.
  QueryParser(Schema schema, std::vector<Field> default_fields, TokenizerManager tokenizer_manager);

  /// The parser of an index's searches: its schema and its analyzers (shared).
  [[nodiscard]] static QueryParser for_index(const Index& index, std::vector<Field> default_fields);

  /// Clauses without an occurrence become Must instead of Should.
  void set_conjunction_by_default() { conjunction_by_default_ = true; }
  /// Multiplies the scores of the terms of `field` by `factor`.
  void set_field_boost(Field field, float factor) { boost_[field] = factor; }
  /// Matches the terms of `field` fuzzily.
  void set_field_fuzzy(Field field, FuzzySetting setting) { fuzzy_[field] = setting; }

  /// The query of `text`, built by `factory`, or the first error.
  template <typename Q>
  [[nodiscard]] std::expected<Q, QueryParserError> parse_query(std::string_view text,
                                                               QueryFactory<Q>& factory) const {
    std::expected<LogicalAst, QueryParserError> ast = parse_logical_ast(text);
    if (!ast) {
      return std::unexpected(std::move(ast.error()));
    }
    return convert_to_query(fuzzy_, std::move(*ast), factory);
  }

  /// The logical tree of `text`: `Syntax` with the whole text when the grammar
  /// refuses it, otherwise the first error the resolution collected.
  [[nodiscard]] std::expected<LogicalAst, QueryParserError> parse_logical_ast(std::string_view text) const;

  /// The resolution of a whole tree and every error met, in tree order. A
  /// tree that is not empty and can only exclude (see `all_negative`) adds
  /// `OnlyExcludingTerms` at the end.
  [[nodiscard]] std::pair<LogicalAst, std::vector<QueryParserError>> compute_logical_ast_lenient(
      const query_grammar::UserInputAst& user_input_ast) const;

 private:
  LogicalAst compute_logical_ast_with_occur_lenient(const query_grammar::UserInputAst& user_input_ast,
                                                    std::vector<QueryParserError>& errors) const;
  std::optional<LogicalAst> compute_logical_ast_from_leaf_lenient(const query_grammar::UserInputLeaf& leaf,
                                                                  std::vector<QueryParserError>& errors) const;
  std::optional<LogicalAst> literal_ast(const query_grammar::UserInputLiteral& literal,
                                        std::vector<QueryParserError>& errors) const;
  /// The term of a range bound or set element.
  [[nodiscard]] std::expected<Term, QueryParserError> compute_boundary_term(Field field, std::string_view json_path,
                                                                            std::string_view text) const;
  [[nodiscard]] Occur default_occur() const { return conjunction_by_default_ ? Occur::Must : Occur::Should; }

  Schema schema_;
  std::vector<Field> default_fields_;
  TokenizerManager tokenizer_manager_;
  std::unordered_map<Field, float> boost_;
  FuzzySettings fuzzy_;
  bool conjunction_by_default_ = false;
};

}  // namespace sarvik
