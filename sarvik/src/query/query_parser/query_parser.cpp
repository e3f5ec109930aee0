/*
 * Turns user query text into a LogicalAst, using a schema, a list of default fields and a
 * tokenizer manager. The grammar parser produces a user tree, which a lenient conversion walks
 * while collecting errors instead of stopping. Each literal is resolved to its target fields and
 * then expanded into terms or phrases by the field's analyzer, by a JSON term writer, or by a
 * typed parser. Range and set values each become boundary terms. A tree that only excludes
 * receives a match-all Should child, and parse_logical_ast turns any collected error into a
 * failure.
 */
#include "sarvik/query/query_parser/query_parser.hpp"

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include "corvel/debug_quote.hpp"
#include "sarvik/common/rfc3339.hpp"
#include "sarvik/index/index.hpp"
#include "sarvik/query_grammar/query_grammar.hpp"
#include "sarvik/schema/facet.hpp"
#include "sarvik/schema/json_term_writer.hpp"
#include "sarvik/schema/json_utils.hpp"

namespace sarvik {

namespace {

using query_grammar::UserInputAst;
using query_grammar::UserInputBound;
using query_grammar::UserInputLeaf;
using query_grammar::UserInputLiteral;
using Kind = FieldType::Kind;

constexpr std::string_view kRangeNeedsField = "Range query need to target a specific field.";
constexpr std::string_view kExistsUnsupported = "Existence tests are not supported.";

/// The 64-bit factor as a 32-bit float, infinite beyond the type's range.
float narrow_to_f32(double value) {
  // Values beyond the float range saturate explicitly to infinity; for example, 1e39 becomes +inf.
  if (value > FLT_MAX) {
    return std::numeric_limits<float>::infinity();
  }
  if (value < -FLT_MAX) {
    return -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

/// The term of a value of a field whose type is neither text nor JSON.
std::expected<Term, QueryParserError> typed_term(Field field, Kind kind, std::string_view text) {
  // Each kind parses the text with its own parser and wraps that parser's error in the matching
  // QueryParserError. Date failures drop the parser's detail and carry a default DateParseError.
  // Text and JSON fields need an analyzer, so they are rejected here.
  switch (kind) {
    case Kind::U64:
      if (auto value = parse_u64(text)) return Term::from_field_u64(field, *value);
      else return std::unexpected(QueryParserError::bad_integer(value.error()));
    case Kind::I64:
      if (auto value = parse_i64(text)) return Term::from_field_i64(field, *value);
      else return std::unexpected(QueryParserError::bad_integer(value.error()));
    case Kind::F64:
      if (auto value = parse_f64(text)) return Term::from_field_f64(field, *value);
      else return std::unexpected(QueryParserError::bad_float(value.error()));
    case Kind::Bool:
      if (auto value = parse_bool(text)) return Term::from_field_bool(field, *value);
      else return std::unexpected(QueryParserError::bad_bool(value.error()));
    case Kind::Date:
      if (auto value = common::parse_rfc3339(text)) return Term::from_field_date(field, *value);
      else return std::unexpected(QueryParserError::bad_date(DateParseError{}));
    case Kind::Facet:
      if (auto value = Facet::from_text(text)) return Term::from_facet(field, *value);
      else return std::unexpected(QueryParserError::bad_facet(std::move(value.error())));
    case Kind::Bytes:
      if (auto value = decode_base64(text)) return Term::from_field_bytes(field, *value);
      else return std::unexpected(QueryParserError::bad_base64(value.error()));
    case Kind::IpAddr:
      if (auto value = parse_ip_addr(text)) return Term::from_field_ip_addr(field, *value);
      else return std::unexpected(QueryParserError::bad_ip(value.error()));
    case Kind::Str:
    case Kind::JsonObject:
      break;
  }
  return std::unexpected(QueryParserError::unsupported("No typed value for text or JSON fields."));
}

/// The error for a field whose analyzer is not registered.
QueryParserError missing_tokenizer(const TextFieldIndexing& indexing, const FieldEntry& entry) {
  return QueryParserError::missing_tokenizer(indexing.tokenizer, entry.name());
}

/// The (position, term) of every token of `text`, in stream order.
std::vector<std::pair<std::size_t, Term>> text_terms(TextAnalyzer& analyzer, Field field, std::string_view text) {
  std::vector<std::pair<std::size_t, Term>> terms;
  auto stream = analyzer.token_stream(text);
  stream->process([&](const tokenizer_api::Token& token) {
    terms.emplace_back(static_cast<std::size_t>(token.position), Term::from_field_text(field, token.text));
  });
  return terms;
}

/// The literals of a text on a text field: none, one term, or one phrase.
std::expected<std::vector<LogicalLiteral>, QueryParserError> generate_literals_for_str(
    const TokenizerManager& manager, const FieldEntry& entry, Field field, const TextFieldIndexing& indexing,
    std::string_view text, std::uint32_t slop, bool prefix) {
  // A tokenizer name that the manager does not know becomes a MissingTokenizer error naming both
  // the tokenizer and the field.
  std::optional<TextAnalyzer> analyzer = manager.get(indexing.tokenizer);
  if (!analyzer) {
    return std::unexpected(missing_tokenizer(indexing, entry));
  }
  std::vector<std::pair<std::size_t, Term>> terms = text_terms(*analyzer, field, text);
  // Prefix phrases need at least two tokens, so prefix text yielding zero or one token is rejected
  // before any literal is built.
  if (terms.size() <= 1 && prefix) {
    return std::unexpected(QueryParserError::prefix_needs_two_terms(std::string(text), indexing.tokenizer));
  }
  std::vector<LogicalLiteral> literals;
  // Zero tokens yield an empty literal list, which literal_ast turns into an empty clause when it
  // is the only target.
  if (terms.size() == 1) {
    literals.push_back(LogicalLiteral{std::move(terms.front().second)});
  } else if (terms.size() > 1) {
    // Multi-token text can only be matched as a phrase, and a phrase needs positions to be
    // recorded in the index.
    if (!has_positions(indexing.record)) {
      return std::unexpected(QueryParserError::no_positions(entry.name()));
    }
    literals.push_back(LogicalLiteral{LogicalPhrase{std::move(terms), slop, prefix}});
  }
  return literals;
}

/// The literals of a text under a path of a JSON field: a typed term when the
/// text reads as a date, number or boolean, then the text's terms (one term
/// literal each when there is at most one, a phrase otherwise).
std::expected<std::vector<LogicalLiteral>, QueryParserError> generate_literals_for_json(
    const TokenizerManager& manager, const FieldEntry& entry, Field field, std::string_view json_path,
    std::string_view text) {
  // Relies on the field's JSON options carrying text indexing options, because both are
  // dereferenced directly.
  const JsonObjectOptions& options = *entry.field_type().as_json_object();
  const TextFieldIndexing& indexing = *options.get_text_indexing_options();
  std::optional<TextAnalyzer> analyzer = manager.get(indexing.tokenizer);
  if (!analyzer) {
    return std::unexpected(missing_tokenizer(indexing, entry));
  }
  /// Room for the path and a typed value without growing.
  constexpr std::size_t kTermBufferCapacity = 100;
  // One term buffer backs the writer, so the typed term and the text terms are both built on the
  // same field-and-path prefix.
  Term term = Term::with_capacity(kTermBufferCapacity);
  JsonTermWriter writer =
      JsonTermWriter::from_field_and_json_path(field, json_path, options.is_expand_dots_enabled(), term);
  std::vector<LogicalLiteral> literals;
  // When the text converts to a typed value, that value's term comes first. It is then followed by
  // the text's own terms, and literal_ast joins all of them as Should alternatives.
  if (auto typed = json_utils::convert_to_fast_value_and_get_term(writer, text)) {
    literals.push_back(LogicalLiteral{std::move(*typed)});
  }
  std::vector<std::pair<std::size_t, Term>> terms = json_utils::set_string_and_get_terms(writer, text, *analyzer);
  // Unlike the text-field path, a JSON phrase always uses slop 0 and no prefix, since the query's
  // slop and prefix are not passed in.
  if (terms.size() <= 1) {
    for (auto& [position, text_term] : terms) {
      literals.push_back(LogicalLiteral{std::move(text_term)});
    }
  } else if (has_positions(indexing.record)) {
    literals.push_back(LogicalLiteral{LogicalPhrase{std::move(terms), 0, false}});
  } else {
    return std::unexpected(QueryParserError::no_positions(entry.name()));
  }
  return literals;
}

/// The literals of one (field, JSON path, text) target of a value.
std::expected<std::vector<LogicalLiteral>, QueryParserError> compute_logical_ast_for_leaf(
    const Schema& schema, const TokenizerManager& manager, Field field, std::string_view json_path,
    std::string_view text, std::uint32_t slop, bool prefix) {
  // The indexed check comes first. A JSON path is then accepted only on JSON fields, and any other
  // field reports the unknown name "field.path".
  const FieldEntry& entry = schema.get_field_entry(field);
  const FieldType& type = entry.field_type();
  if (!entry.is_indexed()) {
    return std::unexpected(QueryParserError::unindexed_field(entry.name()));
  }
  if (type.kind() != Kind::JsonObject && !json_path.empty()) {
    return std::unexpected(QueryParserError::unknown_field(entry.name() + "." + std::string(json_path)));
  }
  switch (type.kind()) {
    case Kind::Str:
      return generate_literals_for_str(manager, entry, field, *type.as_text()->get_indexing_options(), text, slop,
                                       prefix);
    case Kind::JsonObject:
      return generate_literals_for_json(manager, entry, field, json_path, text);
    default:
      break;
  }
  // All remaining kinds are parsed as a single typed term, and slop and prefix are ignored.
  auto term = typed_term(field, type.kind(), text);
  if (!term) {
    return std::unexpected(std::move(term.error()));
  }
  std::vector<LogicalLiteral> literals;
  literals.push_back(LogicalLiteral{std::move(*term)});
  return literals;
}

}  // namespace

QueryParser::QueryParser(Schema schema, std::vector<Field> default_fields, TokenizerManager tokenizer_manager)
    : schema_(std::move(schema)),
      default_fields_(std::move(default_fields)),
      tokenizer_manager_(std::move(tokenizer_manager)) {}

// The schema and tokenizers are taken from the index.
QueryParser QueryParser::for_index(const Index& index, std::vector<Field> default_fields) {
  return QueryParser(index.schema(), std::move(default_fields), index.tokenizers());
}

// A grammar failure reports the whole query text as a syntax error. Otherwise, when conversion
// recorded errors, only the first is returned and the tree is discarded.
std::expected<LogicalAst, QueryParserError> QueryParser::parse_logical_ast(std::string_view text) const {
  auto user_input_ast = query_grammar::parse_query(text);
  if (!user_input_ast) {
    return std::unexpected(QueryParserError::syntax(std::string(text)));
  }
  auto [ast, errors] = compute_logical_ast_lenient(*user_input_ast);
  if (!errors.empty()) {
    return std::unexpected(std::move(errors.front()));
  }
  return std::move(ast);
}

std::pair<LogicalAst, std::vector<QueryParserError>> QueryParser::compute_logical_ast_lenient(
    const UserInputAst& user_input_ast) const {
  std::vector<QueryParserError> errors;
  LogicalAst ast = compute_logical_ast_with_occur_lenient(user_input_ast, errors);
  const auto* clause = ast.as_clause();
  // An empty clause is excluded here, because all_negative is vacuously true for it and would
  // otherwise flag an empty query.
  const bool empty = clause != nullptr && clause->children.empty();
  if (!empty && all_negative(ast)) {
    errors.push_back(QueryParserError::only_excluding_terms());
    // all_negative holds only for a clause, possibly under boosts, so this walk ends at that
    // clause. Adding a Should match-all turns "-foo" into Clause[(MustNot, foo), (Should, All)].
    // The error stays recorded, so strict parsing still fails while lenient callers get the
    // repaired tree.
    LogicalAst* node = &ast;
    while (auto* boost = node->as_boost()) {
      node = &boost->ast();
    }
    if (auto* negative_clause = node->as_clause()) {
      negative_clause->children.push_back(LogicalClauseEntry{Occur::Should, LogicalAst::leaf(LogicalLiteral{LogicalAll{}})});
    }
  }
  return {std::move(ast), std::move(errors)};
}

LogicalAst QueryParser::compute_logical_ast_with_occur_lenient(const UserInputAst& user_input_ast,
                                                               std::vector<QueryParserError>& errors) const {
  if (const auto* clause = user_input_ast.as_clause()) {
    std::vector<LogicalClauseEntry> children;
    children.reserve(clause->children.size());
    for (const auto& child : clause->children) {
      LogicalAst converted = compute_logical_ast_with_occur_lenient(child.ast, errors);
      // A child without an explicit occur gets default_occur().
      children.push_back(LogicalClauseEntry{child.occur.value_or(default_occur()), std::move(converted)});
    }
    return LogicalAst::clause(std::move(children));
  }
  if (const auto* boost = user_input_ast.as_boost()) {
    LogicalAst child = compute_logical_ast_with_occur_lenient(boost->ast(), errors);
    const float factor = narrow_to_f32(boost->factor());
    // A factor within FLT_EPSILON of 1 adds no Boost node; for example, a boost of 1.0 returns the
    // child unwrapped.
    if (std::fabs(factor - 1.0f) < FLT_EPSILON) {
      return child;
    }
    return LogicalAst::boost(std::move(child), factor);
  }
  // Any node that is neither a clause nor a boost is a leaf. A failed leaf becomes an empty clause
  // so the parent keeps its shape, and its errors are already recorded.
  const UserInputLeaf& leaf = *user_input_ast.as_leaf();
  if (auto ast = compute_logical_ast_from_leaf_lenient(leaf, errors)) {
    return std::move(*ast);
  }
  return LogicalAst::empty_clause();
}

std::optional<LogicalAst> QueryParser::compute_logical_ast_from_leaf_lenient(
    const UserInputLeaf& leaf, std::vector<QueryParserError>& errors) const {
  const auto& value = leaf.value();
  if (std::holds_alternative<query_grammar::UserInputAll>(value)) {
    return LogicalAst::leaf(LogicalLiteral{LogicalAll{}});
  }
  if (const auto* literal = std::get_if<UserInputLiteral>(&value)) {
    return literal_ast(*literal, errors);
  }
  // Existence tests always fail here with an unsupported error.
  if (std::holds_alternative<query_grammar::UserInputExists>(value)) {
    errors.push_back(QueryParserError::unsupported(std::string(kExistsUnsupported)));
    return std::nullopt;
  }
  // A range or a set: both need a field the schema knows.
  const std::optional<std::string>& field_name = std::holds_alternative<query_grammar::UserInputRange>(value)
                                                     ? std::get<query_grammar::UserInputRange>(value).field
                                                     : std::get<query_grammar::UserInputSet>(value).field;
  // A range or set without a field name is rejected, since default fields are not used for either.
  if (!field_name) {
    errors.push_back(QueryParserError::unsupported(std::string(kRangeNeedsField)));
    return std::nullopt;
  }
  // find_field resolves the name into a field and a JSON path inside it.
  const auto found = schema_.find_field(*field_name);
  if (!found) {
    errors.push_back(QueryParserError::unknown_field(*field_name));
    return std::nullopt;
  }
  const auto [field, json_path] = *found;
  const FieldEntry& entry = schema_.get_field_entry(field);
  const Type value_type = entry.field_type().value_type();

  // Each element that fails to convert adds its own error and is dropped, while the set is still
  // built from the rest. For example, {1, x, 3} on a u64 field keeps the terms 1 and 3 and records
  // one BadInteger error.
  if (const auto* set = std::get_if<query_grammar::UserInputSet>(&value)) {
    std::vector<Term> terms;
    for (const std::string& element : set->elements) {
      if (auto term = compute_boundary_term(field, json_path, element)) {
        terms.push_back(std::move(*term));
      } else {
        errors.push_back(std::move(term.error()));
      }
    }
    return LogicalAst::leaf(LogicalLiteral{LogicalSet{std::move(terms), field, value_type}});
  }

  const auto& range = std::get<query_grammar::UserInputRange>(value);
  bool failed = false;
  // The text "*" means unbounded whichever bound kind is used. A bound that fails to convert
  // records its error, marks the range failed, and yields an unbounded placeholder. Both bounds
  // are still resolved so that each reports its own error before the range is dropped.
  const auto resolve = [&](const UserInputBound& bound) {
    if (bound.kind == UserInputBound::Kind::Unbounded || bound.text == "*") {
      return Bound<Term>::unbounded();
    }
    auto term = compute_boundary_term(field, json_path, bound.text);
    if (!term) {
      errors.push_back(std::move(term.error()));
      failed = true;
      return Bound<Term>::unbounded();
    }
    return bound.kind == UserInputBound::Kind::Inclusive ? Bound<Term>::included(std::move(*term))
                                                         : Bound<Term>::excluded(std::move(*term));
  };
  Bound<Term> lower = resolve(range.lower);
  Bound<Term> upper = resolve(range.upper);
  if (failed) {
    return std::nullopt;
  }
  // A range refers to its field by name, while a set stores the Field itself.
  return LogicalAst::leaf(LogicalLiteral{LogicalRange{entry.name(), value_type, std::move(lower), std::move(upper)}});
}

std::optional<LogicalAst> QueryParser::literal_ast(const UserInputLiteral& literal,
                                                   std::vector<QueryParserError>& errors) const {
  // The targets of the value: (field, JSON path inside it).
  std::vector<std::pair<Field, std::string_view>> targets;
  // Without a field name, the value targets every default field at the top level of that field.
  if (!literal.field_name) {
    if (default_fields_.empty()) {
      errors.push_back(QueryParserError::no_default_field());
      return std::nullopt;
    }
    for (const Field field : default_fields_) {
      targets.emplace_back(field, std::string_view());
    }
  } else if (const auto found = schema_.find_field(*literal.field_name)) {
    targets.emplace_back(found->first, found->second);
  } else {
    // A name the schema does not know may be a path inside a default JSON field.
    for (const Field field : default_fields_) {
      const FieldType& type = schema_.get_field_entry(field).field_type();
      if (type.kind() == Kind::JsonObject && type.as_json_object()->get_text_indexing_options()) {
        targets.emplace_back(field, *literal.field_name);
      }
    }
    if (targets.empty()) {
      errors.push_back(QueryParserError::unknown_field(*literal.field_name));
      return std::nullopt;
    }
  }

  std::vector<LogicalAst> asts;
  for (const auto& [field, json_path] : targets) {
    auto literals = compute_logical_ast_for_leaf(schema_, tokenizer_manager_, field, json_path, literal.phrase,
                                                 literal.slop, literal.prefix);
    // A failing target records its error, and the remaining targets are still tried.
    if (!literals) {
      errors.push_back(std::move(literals.error()));
      continue;
    }
    // The per-field boost wraps every literal of that field, unless the factor is within
    // FLT_EPSILON of 1.
    const auto boost = boost_.find(field);
    for (LogicalLiteral& logical_literal : *literals) {
      LogicalAst leaf = LogicalAst::leaf(std::move(logical_literal));
      if (boost != boost_.end() && std::fabs(boost->second - 1.0f) >= FLT_EPSILON) {
        leaf = LogicalAst::boost(std::move(leaf), boost->second);
      }
      asts.push_back(std::move(leaf));
    }
  }
  // A single result is returned bare. Several results are joined as Should alternatives, and no
  // results give an empty clause.
  if (asts.size() == 1) {
    return std::move(asts.front());
  }
  std::vector<LogicalClauseEntry> children;
  children.reserve(asts.size());
  for (LogicalAst& ast : asts) {
    children.push_back(LogicalClauseEntry{Occur::Should, std::move(ast)});
  }
  return LogicalAst::clause(std::move(children));
}

std::expected<Term, QueryParserError> QueryParser::compute_boundary_term(Field field, std::string_view json_path,
                                                                         std::string_view text) const {
  const FieldEntry& entry = schema_.get_field_entry(field);
  const FieldType& type = entry.field_type();
  const Kind kind = type.kind();
  // Fast scalar fields are accepted even when unindexed, since RangeQuery::weight can evaluate
  // them through fast-field weights.
  const bool fast_scalar = entry.is_fast() && (kind == Kind::U64 || kind == Kind::I64 || kind == Kind::F64 ||
                                               kind == Kind::Bool || kind == Kind::Date || kind == Kind::IpAddr);
  if (!entry.is_indexed() && !fast_scalar) {
    return std::unexpected(QueryParserError::unindexed_field(entry.name()));
  }
  if (kind != Kind::JsonObject && !json_path.empty()) {
    return std::unexpected(
        QueryParserError::unsupported("Json path is not supported for field " + corvel::debug_quote(entry.name())));
  }
  // JSON fields cannot be range bounds. A text bound must analyze to exactly one token, so "new
  // york" with a whitespace-style analyzer is rejected.
  switch (kind) {
    case Kind::JsonObject:
      return std::unexpected(QueryParserError::unsupported("Range query are not supported on json field."));
    case Kind::Str: {
      const TextFieldIndexing& indexing = *type.as_text()->get_indexing_options();
      std::optional<TextAnalyzer> analyzer = tokenizer_manager_.get(indexing.tokenizer);
      if (!analyzer) {
        return std::unexpected(missing_tokenizer(indexing, entry));
      }
      std::vector<std::pair<std::size_t, Term>> terms = text_terms(*analyzer, field, text);
      if (terms.size() != 1) {
        return std::unexpected(QueryParserError::unsupported(
            "Range query boundary cannot have multiple tokens: " + corvel::debug_quote(text) + "."));
      }
      return std::move(terms.front().second);
    }
    default:
      return typed_term(field, kind, text);
  }
}

}  // namespace sarvik
