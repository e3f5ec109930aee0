#pragma once
// `QueryParserError`: every way query text can fail, from the grammar to the
// typing of values. Its display text (`to_string`) is what the user sees.

#include <string>
#include <utility>
#include <variant>

#include "sarvik/schema/facet.hpp"
#include "sarvik/schema/value_parsers.hpp"

namespace sarvik {

/// A date value that is not an RFC 3339 date-time with offset.
struct DateParseError {
  friend bool operator==(const DateParseError&, const DateParseError&) = default;
};

/// The error of the query parser. Variants in declaration order (`Kind`).
class QueryParserError {
 public:
  enum class Kind {
    Syntax,
    Unsupported,
    UnknownField,
    BadInteger,
    BadBase64,
    BadFloat,
    BadBool,
    OnlyExcludingTerms,
    NoDefaultField,
    UnindexedField,
    NoPositions,
    PrefixNeedsTwoTerms,
    MissingTokenizer,
    PhraseInRange,
    BadDate,
    BadFacet,
    BadIp,
  };

  /// The grammar refused the text; carries the whole query text.
  [[nodiscard]] static QueryParserError syntax(std::string query) { return {Kind::Syntax, Text{std::move(query)}}; }
  [[nodiscard]] static QueryParserError unsupported(std::string reason) {
    return {Kind::Unsupported, Text{std::move(reason)}};
  }
  [[nodiscard]] static QueryParserError unknown_field(std::string name) {
    return {Kind::UnknownField, Text{std::move(name)}};
  }
  [[nodiscard]] static QueryParserError bad_integer(ParseIntError error) { return {Kind::BadInteger, error}; }
  [[nodiscard]] static QueryParserError bad_base64(Base64DecodeError error) { return {Kind::BadBase64, error}; }
  [[nodiscard]] static QueryParserError bad_float(ParseFloatError error) { return {Kind::BadFloat, error}; }
  [[nodiscard]] static QueryParserError bad_bool(ParseBoolError error) { return {Kind::BadBool, error}; }
  [[nodiscard]] static QueryParserError only_excluding_terms() { return {Kind::OnlyExcludingTerms, Unit{}}; }
  [[nodiscard]] static QueryParserError no_default_field() { return {Kind::NoDefaultField, Unit{}}; }
  [[nodiscard]] static QueryParserError unindexed_field(std::string name) {
    return {Kind::UnindexedField, Text{std::move(name)}};
  }
  [[nodiscard]] static QueryParserError no_positions(std::string name) {
    return {Kind::NoPositions, Text{std::move(name)}};
  }
  [[nodiscard]] static QueryParserError prefix_needs_two_terms(std::string phrase, std::string tokenizer) {
    return {Kind::PrefixNeedsTwoTerms, Pair{std::move(phrase), std::move(tokenizer)}};
  }
  [[nodiscard]] static QueryParserError missing_tokenizer(std::string tokenizer, std::string field) {
    return {Kind::MissingTokenizer, Pair{std::move(tokenizer), std::move(field)}};
  }
  [[nodiscard]] static QueryParserError phrase_in_range() { return {Kind::PhraseInRange, Unit{}}; }
  [[nodiscard]] static QueryParserError bad_date(DateParseError error) { return {Kind::BadDate, error}; }
  [[nodiscard]] static QueryParserError bad_facet(FacetParseError error) { return {Kind::BadFacet, std::move(error)}; }
  [[nodiscard]] static QueryParserError bad_ip(AddrParseError error) { return {Kind::BadIp, error}; }

  // Defined out of line: one place copies and moves the payload, which keeps
  // g++ 12 from warning falsely about the alternatives an error does not hold.
  QueryParserError(const QueryParserError& other);
  QueryParserError(QueryParserError&& other) noexcept;
  QueryParserError& operator=(const QueryParserError& other);
  QueryParserError& operator=(QueryParserError&& other) noexcept;
  ~QueryParserError();

  [[nodiscard]] Kind kind() const { return kind_; }

  /// The text of Syntax, Unsupported, UnknownField, UnindexedField and
  /// NoPositions; null for the other variants.
  [[nodiscard]] const std::string* text() const;

  /// The display text, e.g. "Syntax Error: a AND" or
  /// "Expected a valid integer: 'ParseIntError { kind: InvalidDigit }'".
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const QueryParserError&, const QueryParserError&) = default;

 private:
  struct Unit {
    friend bool operator==(const Unit&, const Unit&) = default;
  };
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  /// PrefixNeedsTwoTerms: (phrase, tokenizer); MissingTokenizer: (tokenizer, field).
  struct Pair {
    std::string first;
    std::string second;
    friend bool operator==(const Pair&, const Pair&) = default;
  };
  using Payload = std::variant<Unit, Text, Pair, ParseIntError, Base64DecodeError, ParseFloatError, ParseBoolError,
                               DateParseError, FacetParseError, AddrParseError>;

  QueryParserError(Kind kind, Payload payload);

  Kind kind_;
  Payload payload_;
};

}  // namespace sarvik
