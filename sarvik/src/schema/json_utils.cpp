/*
 * Turns JSON paths and values into column names and terms. split_json_path splits a path on
 * unescaped dots. encode_column_name joins a field name and a path into a column name. The two
 * term helpers close a JsonTermWriter path, then add either analyzed text tokens or a single fast
 * value parsed from a phrase.
 */
#include "sarvik/schema/json_utils.hpp"

#include "sarvik/common/monotonic.hpp"
#include "sarvik/common/rfc3339.hpp"
#include "sarvik/schema/json_path_writer.hpp"
#include "sarvik/schema/value_parsers.hpp"

namespace sarvik::json_utils {

// A backslash makes the next character literal, so "a\.b.c" gives ["a.b", "c"]. An empty path
// yields one empty segment, and a trailing dot adds an empty last segment.
std::vector<std::string> split_json_path(std::string_view json_path) {
  std::vector<std::string> segments;
  std::string current;
  bool escaped = false;
  for (const char c : json_path) {
    if (escaped) {
      current.push_back(c);
      escaped = false;
    } else if (c == '.') {
      segments.push_back(std::move(current));
      current.clear();
    } else if (c == '\\') {
      escaped = true;
    } else {
      current.push_back(c);
    }
  }
  segments.push_back(std::move(current));
  return segments;
}

std::string encode_column_name(std::string_view field_name, std::string_view json_path, bool expand_dots_enabled) {
  JsonPathWriter path;
  path.push(field_name);
  // Dot expansion is switched on only after the field name is pushed, so dots in the field name
  // stay literal.
  path.set_expand_dots(expand_dots_enabled);
  for (const auto& segment : split_json_path(json_path)) {
    path.push(segment);
  }
  return std::string(path.as_str());
}

std::vector<std::pair<std::size_t, Term>> set_string_and_get_terms(JsonTermWriter& writer, std::string_view text,
                                                                   TextAnalyzer& analyzer) {
  writer.close_path_and_set_type(Type::Str);
  Term& term = writer.term();
  // prefix_len marks the end of the path and type code. Each token truncates back to it, so every
  // term is that prefix followed by the token text.
  const std::size_t prefix_len = term.serialized_value_bytes().size();
  std::vector<std::pair<std::size_t, Term>> terms;
  auto token_stream = analyzer.token_stream(text);
  token_stream->process([&](const tokenizer_api::Token& token) {
    term.truncate_value_bytes(prefix_len);
    term.append_bytes(token.text);
    // The term is copied for each token and paired with that token's position.
    terms.emplace_back(static_cast<std::size_t>(token.position), term);
  });
  return terms;
}

std::optional<Term> convert_to_fast_value_and_get_term(JsonTermWriter& writer, std::string_view phrase) {
  // The order of these checks decides the type. Dates are tried first and truncated to seconds. A
  // phrase that both integer parsers accept becomes I64. Integers are tried before floats, so "5"
  // never becomes F64.
  if (auto date = common::parse_rfc3339(phrase)) {
    writer.set_fast_value(Type::Date, common::i64_to_u64(date->truncate(common::DateTimePrecision::Seconds).into_timestamp_nanos()));
    return writer.term();
  }
  if (auto value = sarvik::parse_i64(phrase)) {
    writer.set_fast_value(Type::I64, common::i64_to_u64(*value));
    return writer.term();
  }
  if (auto value = sarvik::parse_u64(phrase)) {
    writer.set_fast_value(Type::U64, *value);
    return writer.term();
  }
  if (auto value = sarvik::parse_f64(phrase)) {
    writer.set_fast_value(Type::F64, common::f64_to_u64(*value));
    return writer.term();
  }
  // Only the exact lowercase words count as booleans.
  if (phrase == "true" || phrase == "false") {
    writer.set_fast_value(Type::Bool, phrase == "true" ? 1 : 0);
    return writer.term();
  }
  // When nothing matches, set_fast_value is never called, so the writer's term is left as it was.
  return std::nullopt;
}

}  // namespace sarvik::json_utils
