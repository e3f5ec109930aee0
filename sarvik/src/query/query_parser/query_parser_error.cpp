/*
 * Represents query parsing errors as a kind plus a payload variant, where the kind decides which
 * payload to_string reads. The payload can be plain text, a pair of strings, or a parser-specific
 * error. The kind and payload must agree, because std::get throws std::bad_variant_access on a
 * mismatch. Each kind maps to one fixed message format.
 */
#include "sarvik/query/query_parser/query_parser_error.hpp"

#include "corvel/debug_quote.hpp"

namespace sarvik {

QueryParserError::QueryParserError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}
QueryParserError::QueryParserError(const QueryParserError& other) = default;
QueryParserError::QueryParserError(QueryParserError&& other) noexcept = default;
QueryParserError& QueryParserError::operator=(const QueryParserError& other) = default;
QueryParserError& QueryParserError::operator=(QueryParserError&& other) noexcept = default;
QueryParserError::~QueryParserError() = default;

// Returns a pointer into the payload when it holds Text and null otherwise. The pointer is valid
// only while this error lives.
const std::string* QueryParserError::text() const {
  const auto* text = std::get_if<Text>(&payload_);
  return text != nullptr ? &text->text : nullptr;
}

std::string QueryParserError::to_string() const {
  // Copies the text payload.
  const auto payload_text = [&] { return std::get<Text>(payload_).text; };
  const auto& pair = [&]() -> const Pair& { return std::get<Pair>(payload_); };
  switch (kind_) {
    case Kind::Syntax: return "Syntax Error: " + payload_text();
    case Kind::Unsupported: return "Unsupported query: " + payload_text();
    case Kind::UnknownField: return "Field does not exist: '" + payload_text() + "'";
    case Kind::BadInteger:
      return "Expected a valid integer: '" + std::get<ParseIntError>(payload_).debug_text() + "'";
    case Kind::BadBase64: return "Expected base64: '" + std::get<Base64DecodeError>(payload_).debug_text() + "'";
    case Kind::BadFloat:
      return "Expected a float value: '" + std::get<ParseFloatError>(payload_).debug_text() + "'";
    case Kind::BadBool: return "Expected a bool value: '" + std::get<ParseBoolError>(payload_).debug_text() + "'";
    case Kind::OnlyExcludingTerms: return "Invalid query: Only excluding terms given";
    case Kind::NoDefaultField: return "No default field declared and no field specified in query";
    case Kind::UnindexedField: return "The field '" + payload_text() + "' is not declared as indexed";
    case Kind::NoPositions: return "The field '" + payload_text() + "' does not have positions indexed";
    case Kind::PrefixNeedsTwoTerms:
      // For this kind the pair is (phrase, tokenizer), matching the order used by
      // prefix_needs_two_terms in the parser.
      return "The phrase '" + corvel::debug_quote(pair().first) +
             "' does not produce at least two terms using the tokenizer '" + corvel::debug_quote(pair().second) +
             "'";
    case Kind::MissingTokenizer:
      // For this kind the pair is (tokenizer, field name), which is the order missing_tokenizer
      // passes.
      return "The tokenizer '" + corvel::debug_quote(pair().first) + "' for the field '" +
             corvel::debug_quote(pair().second) + "' is unknown";
    case Kind::PhraseInRange: return "A range query cannot have a phrase as one of the bounds";
    // Date errors carry no detail to print.
    case Kind::BadDate: return "The date field has an invalid format";
    case Kind::BadFacet: return "The facet field is malformed: " + std::get<FacetParseError>(payload_).message();
    case Kind::BadIp: return "The ip field is malformed: " + std::get<AddrParseError>(payload_).message();
  }
  // Reached only for a kind value outside the listed enumerators.
  return "";
}

}  // namespace sarvik
