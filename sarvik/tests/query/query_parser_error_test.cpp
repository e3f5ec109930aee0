/*
 * Checks that each QueryParserError factory produces its expected Kind and its display text,
 * driven by one table of error, kind and text. The table also fixes how wrapped parse errors are
 * shown and how quoted names are escaped. Finally it checks that text() exposes the input of a
 * syntax error and is null for a bool error.
 */
#include "sarvik/query/query_parser/query_parser_error.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sarvik {
namespace {

TEST(QueryParserError, DisplayTextOfEveryVariant) {
  using K = QueryParserError::Kind;
  const struct {
    QueryParserError error;
    K kind;
    std::string display;
  } cases[] = {
      {QueryParserError::syntax("title:(a b )"), K::Syntax, "Syntax Error: title:(a b )"},
      {QueryParserError::unsupported("why"), K::Unsupported, "Unsupported query: why"},
      {QueryParserError::unknown_field("title"), K::UnknownField, "Field does not exist: 'title'"},
      {QueryParserError::bad_integer(ParseIntError{ParseIntError::Kind::InvalidDigit}), K::BadInteger,
       "Expected a valid integer: 'ParseIntError { kind: InvalidDigit }'"},
      {QueryParserError::bad_integer(ParseIntError{ParseIntError::Kind::NegOverflow}), K::BadInteger,
       "Expected a valid integer: 'ParseIntError { kind: NegOverflow }'"},
      {QueryParserError::bad_base64(Base64DecodeError{Base64DecodeError::Kind::InvalidByte, 0, 33, 0}), K::BadBase64,
       "Expected base64: 'InvalidByte(0, 33)'"},
      {QueryParserError::bad_base64(Base64DecodeError{Base64DecodeError::Kind::InvalidPadding}), K::BadBase64,
       "Expected base64: 'InvalidPadding'"},
      {QueryParserError::bad_float(ParseFloatError{ParseFloatError::Kind::Empty}), K::BadFloat,
       "Expected a float value: 'ParseFloatError { kind: Empty }'"},
      {QueryParserError::bad_bool(ParseBoolError{}), K::BadBool, "Expected a bool value: 'ParseBoolError'"},
      {QueryParserError::only_excluding_terms(), K::OnlyExcludingTerms, "Invalid query: Only excluding terms given"},
      {QueryParserError::no_default_field(), K::NoDefaultField,
       "No default field declared and no field specified in query"},
      {QueryParserError::unindexed_field("f"), K::UnindexedField, "The field 'f' is not declared as indexed"},
      {QueryParserError::no_positions("f"), K::NoPositions, "The field 'f' does not have positions indexed"},
      {QueryParserError::prefix_needs_two_terms("hello", "default"), K::PrefixNeedsTwoTerms,
       "The phrase '\"hello\"' does not produce at least two terms using the tokenizer '\"default\"'"},
      {QueryParserError::prefix_needs_two_terms("say \"hi\"\\\n", "default"), K::PrefixNeedsTwoTerms,
       "The phrase '\"say \\\"hi\\\"\\\\\\n\"' does not produce at least two terms using the tokenizer "
       "'\"default\"'"},
      {QueryParserError::missing_tokenizer("nope", "odd"), K::MissingTokenizer,
       "The tokenizer '\"nope\"' for the field '\"odd\"' is unknown"},
      {QueryParserError::phrase_in_range(), K::PhraseInRange, "A range query cannot have a phrase as one of the bounds"},
      {QueryParserError::bad_date(DateParseError{}), K::BadDate, "The date field has an invalid format"},
      {QueryParserError::bad_facet(FacetParseError{"abc"}), K::BadFacet,
       "The facet field is malformed: Failed to parse the facet string: 'abc'"},
      {QueryParserError::bad_ip(AddrParseError{}), K::BadIp, "The ip field is malformed: invalid IP address syntax"},
  };
  for (const auto& [error, kind, display] : cases) {
    // The display text is the failure message, so a wrong kind shows which row failed.
    EXPECT_EQ(error.kind(), kind) << display;
    // Comparing whole strings, not substrings, catches any change in wording or punctuation.
    EXPECT_EQ(error.to_string(), display);
  }
  // text() returns a pointer, and a syntax error keeps the input it was given.
  EXPECT_EQ(*QueryParserError::syntax("a AND").text(), "a AND");
  // Other variants, such as a bool parse error, carry no text, so the pointer is null.
  EXPECT_EQ(QueryParserError::bad_bool(ParseBoolError{}).text(), nullptr);
}

}  // namespace
}  // namespace sarvik
