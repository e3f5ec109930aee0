/*
 * Indexes JSON object values into postings and builds the matching query-side terms. Indexing
 * walks each object recursively and keeps the current key path in a JsonPathWriter. Each non-null
 * leaf becomes a term whose value bytes are the path id (4 bytes, big-endian) and a one-byte type
 * code, followed by either the analyzed token bytes for strings or an 8-byte big-endian value for
 * numbers, dates and booleans. The query side splits dotted paths, encodes column names, and turns
 * a phrase into the same term layout.
 */
#include "sarvik/core/json_utils.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "sarvik/common/debug_text.hpp"
#include "sarvik/common/endian.hpp"
#include "sarvik/common/monotonic.hpp"
#include "sarvik/common/rfc3339.hpp"
#include "sarvik/schema/document/codec.hpp"

namespace sarvik::json_utils {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Stores the value big-endian, so unsigned values compare byte by byte in numeric order.
template <class T>
void append_be(Term& term, T value) {
  std::uint8_t bytes[sizeof(T)];
  common::store_be(bytes, value);
  term.append_bytes(std::span<const std::uint8_t>(bytes, sizeof(T)));
}

void append_type(Term& term, Type type) {
  const char code = static_cast<char>(to_code(type));
  term.append_bytes(std::string_view(&code, 1));
}

/// Whole seconds, rounded toward zero.
std::int64_t date_to_whole_seconds_nanos(common::DateTime date) {
  // Example: -1.5 s is -1'500'000'000 ns; integer division gives -1, so the result is
  // -1'000'000'000 ns.
  return (date.into_timestamp_nanos() / kNanosPerSecond) * kNanosPerSecond;
}

// A path seen before reuses its id; a new path is inserted and gets a fresh id.
std::uint32_t path_id(IndexingContext& ctx, std::string_view path) {
  if (auto id = ctx.path_to_unordered_id.get_id(path)) {
    return *id;
  }
  return ctx.path_to_unordered_id.insert_new_path(path);
}

/// Cuts the term back to its header and writes the path id and type code.
void prepare_leaf_term(Term& term, std::uint32_t id, Type type) {
  term.truncate_value_bytes(0);
  // Afterwards the value bytes are 5 long: 4 for the id and 1 for the type code.
  append_be<std::uint32_t>(term, id);
  append_type(term, type);
}

Result<void> not_implemented(std::string_view what) {
  return std::unexpected(SarvikError::schema_error("not implemented: " + std::string(what) +
                                                   " support in dynamic fields is not yet implemented"));
}

// --- Query-side readings --------------------------------------------------

std::optional<std::int64_t> parse_i64(std::string_view text) {
  std::size_t digits_start = 0;
  // A leading plus is dropped because std::from_chars rejects it for integers, while a minus is
  // left for from_chars to read.
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
  } else if (!text.empty() && text[0] == '-') {
    digits_start = 1;
  }
  // A digit must follow the sign, so empty text, a lone sign, or +-5 are rejected.
  if (text.size() == digits_start || !std::isdigit(static_cast<unsigned char>(text[digits_start]))) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters, as in 12a, and values that do not fit in 64 bits are rejected.
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
  }
  // Negative text such as -1 fails here, since its first character is not a digit.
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

// Only the first argument is folded to lowercase, so the second must already be lowercase.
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
    // The sign is kept on the NaN as its sign bit.
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
  }
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    return i - start;
  };
  // Digits on both sides of the point count together, so 5. and .5 pass, but a lone point does
  // not.
  std::size_t mantissa_digits = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa_digits += digits();
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // An exponent needs at least one digit, so 1e and 1e+ are rejected.
    if (digits() == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  double value = 0;
  // The sign was removed earlier, so from_chars parses the magnitude and the sign is applied at
  // the end; -0 gives negative zero.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Overflow becomes infinity and underflow zero, as the nearest value.
    const std::string copy(text);
    // strtod needs a NUL-terminated string, hence the copy; from_chars leaves value unchanged on
    // this error.
    value = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

Result<void> index_json_values(DocId doc, std::span<const OwnedValue* const> values, TextAnalyzer& analyzer,
                               bool expand_dots_enabled, Term& term_buffer, PostingsWriter& postings_writer,
                               const FieldEntry& field_entry, JsonPathWriter& json_path_writer,
                               IndexingContext& ctx) {
  // The path writer starts empty for this field, and one positions-per-path table is shared by all
  // the values of the field in this document.
  json_path_writer.clear();
  json_path_writer.set_expand_dots(expand_dots_enabled);
  IndexingPositionsPerPath positions_per_path;
  for (const OwnedValue* value : values) {
    const ReferenceValue view = value->as_value();
    auto object = view.as_object();
    // A value that is not an object stops indexing with a schema error naming the expected type
    // and the field.
    if (!object) {
      return std::unexpected(SarvikError::schema_error(
          "Expected a " + std::string(type_name(field_entry.field_type().value_type())) + " for field " +
          common::debug_quote(field_entry.name())));
    }
    if (auto done = index_json_object(doc, *object, analyzer, term_buffer, json_path_writer, postings_writer, ctx,
                                      positions_per_path);
        !done) {
      return done;
    }
  }
  return {};
}

Result<void> index_json_object(DocId doc, ObjectMapIter object, TextAnalyzer& analyzer, Term& term_buffer,
                               JsonPathWriter& json_path_writer, PostingsWriter& postings_writer,
                               IndexingContext& ctx, IndexingPositionsPerPath& positions_per_path) {
  while (auto entry = object.next()) {
    // The key is popped before the error check, so the path writer is balanced again whether or
    // not the child failed.
    json_path_writer.push(entry->first);
    auto done = index_json_value(doc, entry->second->as_value(), analyzer, term_buffer, json_path_writer,
                                 postings_writer, ctx, positions_per_path);
    json_path_writer.pop();
    if (!done) {
      return done;
    }
  }
  return {};
}

Result<void> index_json_value(DocId doc, const ReferenceValue& value, TextAnalyzer& analyzer, Term& term_buffer,
                              JsonPathWriter& json_path_writer, PostingsWriter& postings_writer,
                              IndexingContext& ctx, IndexingPositionsPerPath& positions_per_path) {
  if (const ReferenceValueLeaf* leaf = value.as_leaf()) {
    const auto& payload = leaf->payload();
    // Writes the id, the type code and the 8-byte value into the term buffer and records the term
    // at position 0 for this document.
    const auto subscribe = [&](Type type, std::uint64_t encoded) {
      prepare_leaf_term(term_buffer, path_id(ctx, json_path_writer.as_str()), type);
      append_be<std::uint64_t>(term_buffer, encoded);
      postings_writer.subscribe(doc, 0, term_buffer, ctx);
    };
    switch (leaf->kind()) {
      // Nulls produce no term.
      case LeafKind::Null:
        return {};
      case LeafKind::Str: {
        const std::string_view text = std::get<std::string_view>(payload);
        auto token_stream = analyzer.token_stream(text);
        const std::uint32_t id = path_id(ctx, json_path_writer.as_str());
        prepare_leaf_term(term_buffer, id, Type::Str);
        // Position state is kept per path id, in the table shared across this call.
        FieldPositionState& state = positions_per_path.get_position_from_id(id);
        postings_writer.index_text(doc, *token_stream, term_buffer, ctx, state);
        return {};
      }
      case LeafKind::U64:
        subscribe(Type::U64, std::get<std::uint64_t>(payload));
        return {};
      case LeafKind::I64:
        subscribe(Type::I64, common::i64_to_u64(std::get<std::int64_t>(payload)));
        return {};
      case LeafKind::F64:
        subscribe(Type::F64, common::f64_to_u64(std::get<double>(payload)));
        return {};
      case LeafKind::Date:
        // Dates are stored at whole-second precision, the same truncation that the query side
        // applies.
        subscribe(Type::Date, common::i64_to_u64(date_to_whole_seconds_nanos(std::get<common::DateTime>(payload))));
        return {};
      case LeafKind::Bool:
        subscribe(Type::Bool, std::get<bool>(payload) ? 1 : 0);
        return {};
      case LeafKind::Facet:
        // Unsupported leaf types fail the document with a schema error.
        return not_implemented("Facet");
      case LeafKind::Bytes:
        return not_implemented("Bytes");
      case LeafKind::IpAddr:
        return not_implemented("IP address");
      case LeafKind::PreTokStr:
        return not_implemented("Pre-tokenized string");
    }
    return {};
  }
  if (auto elements = value.as_array()) {
    // Array elements are indexed under the array's own path; no segment is pushed for an element's
    // index.
    while (const OwnedValue* element = elements->next()) {
      if (auto done = index_json_value(doc, element->as_value(), analyzer, term_buffer, json_path_writer,
                                       postings_writer, ctx, positions_per_path);
          !done) {
        return done;
      }
    }
    return {};
  }
  // Any value that is neither a leaf nor an array is taken to be an object.
  return index_json_object(doc, *value.as_object(), analyzer, term_buffer, json_path_writer, postings_writer, ctx,
                           positions_per_path);
}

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
  // The field name is pushed before expand-dots is set; each split segment is pushed after that.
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
  // After the path is closed and the Str type is set, the term's value bytes hold only the prefix
  // shared by every token term.
  const std::size_t prefix_len = term.serialized_value_bytes().size();
  std::vector<std::pair<std::size_t, Term>> terms;
  auto token_stream = analyzer.token_stream(text);
  token_stream->process([&](const tokenizer_api::Token& token) {
    // Each token replaces the bytes after the prefix, and then a copy of the term is stored with
    // the token's position.
    term.truncate_value_bytes(prefix_len);
    term.append_bytes(token.text);
    terms.emplace_back(static_cast<std::size_t>(token.position), term);
  });
  return terms;
}

std::optional<Term> convert_to_fast_value_and_get_term(JsonTermWriter& writer, std::string_view phrase) {
  // Readings are tried in order: RFC 3339 date, signed integer, unsigned integer, float, then
  // boolean. Example: 5 becomes I64, 18446744073709551615 fits only U64, 1.5, inf and nan become
  // F64, and only lowercase true and false become Bool.
  if (auto date = common::parse_rfc3339(phrase)) {
    writer.set_fast_value(Type::Date, common::i64_to_u64(date_to_whole_seconds_nanos(*date)));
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
  // Text that matches none of the readings yields no term.
  return std::nullopt;
}

}  // namespace sarvik::json_utils
