#include "sarvik/schema/json_utils.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "sarvik/common/monotonic.hpp"
#include "sarvik/common/rfc3339.hpp"
#include "sarvik/schema/json_path_writer.hpp"

namespace sarvik::json_utils {

namespace {

// --- Query-side readings --------------------------------------------------

std::optional<std::int64_t> parse_i64(std::string_view text) {
  std::size_t digits_start = 0;
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
  } else if (!text.empty() && text[0] == '-') {
    digits_start = 1;
  }
  if (text.size() == digits_start || !std::isdigit(static_cast<unsigned char>(text[digits_start]))) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
  }
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

bool equals_ignore_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != lower[i]) return false;
  }
  return true;
}

/// The standard float syntax: an optional sign, then "inf", "infinity" or
/// "nan" (any case), or digits with an optional '.' (at least one digit on
/// either side) and an optional exponent 'e'/'E', sign, digits.
std::optional<double> parse_f64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (equals_ignore_case(text, "inf") || equals_ignore_case(text, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equals_ignore_case(text, "nan")) {
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
  }
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    return i - start;
  };
  std::size_t mantissa_digits = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa_digits += digits();
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Overflow becomes infinity and underflow zero, as the nearest value.
    const std::string copy(text);
    value = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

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
  const std::size_t prefix_len = term.serialized_value_bytes().size();
  std::vector<std::pair<std::size_t, Term>> terms;
  auto token_stream = analyzer.token_stream(text);
  token_stream->process([&](const tokenizer_api::Token& token) {
    term.truncate_value_bytes(prefix_len);
    term.append_bytes(token.text);
    terms.emplace_back(static_cast<std::size_t>(token.position), term);
  });
  return terms;
}

std::optional<Term> convert_to_fast_value_and_get_term(JsonTermWriter& writer, std::string_view phrase) {
  if (auto date = common::parse_rfc3339(phrase)) {
    writer.set_fast_value(Type::Date, common::i64_to_u64(date->truncate(common::DateTimePrecision::Seconds).into_timestamp_nanos()));
    return writer.term();
  }
  if (auto value = parse_i64(phrase)) {
    writer.set_fast_value(Type::I64, common::i64_to_u64(*value));
    return writer.term();
  }
  if (auto value = parse_u64(phrase)) {
    writer.set_fast_value(Type::U64, *value);
    return writer.term();
  }
  if (auto value = parse_f64(phrase)) {
    writer.set_fast_value(Type::F64, common::f64_to_u64(*value));
    return writer.term();
  }
  if (phrase == "true" || phrase == "false") {
    writer.set_fast_value(Type::Bool, phrase == "true" ? 1 : 0);
    return writer.term();
  }
  return std::nullopt;
}

}  // namespace sarvik::json_utils
