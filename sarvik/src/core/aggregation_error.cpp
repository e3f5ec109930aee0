/*
 * Renders aggregation errors as text. to_string gives a readable message for each error
 * alternative, and debug_string gives a form that names the alternative, with texts quoted by
 * corvel::debug_quote. The date histogram parse error nests its own debug form in both renderings.
 */
#include "sarvik/core/aggregation_error.hpp"

#include "corvel/debug_quote.hpp"

namespace sarvik {

namespace {

std::string_view parse_kind_name(DateHistogramParseError::Kind kind) {
  using K = DateHistogramParseError::Kind;
  switch (kind) {
    case K::UnitNotRecognized: return "UnitNotRecognized";
    case K::NumberMissing: return "NumberMissing";
    case K::UnitMissing: return "UnitMissing";
    case K::InvalidOffset: return "InvalidOffset";
    case K::OutOfBounds: return "OutOfBounds";
  }
  // A kind value outside the listed ones falls back to the first name.
  return "UnitNotRecognized";
}

}  // namespace

// Used inside both AggregationError renderings, so a parse error shows its kind name even in the
// readable message.
std::string DateHistogramParseError::debug_string() const {
  return std::string(parse_kind_name(kind)) + "(" + corvel::debug_quote(text) + ")";
}

std::string AggregationError::to_string() const {
  if (const auto* v = std::get_if<InternalError>(&value)) return "InternalError: " + corvel::debug_quote(v->text);
  if (const auto* v = std::get_if<InvalidRequest>(&value)) return "InvalidRequest: " + corvel::debug_quote(v->text);
  if (const auto* v = std::get_if<DateHistogramParse>(&value)) {
    return "Date histogram parse error: " + v->error.debug_string();
  }
  if (const auto* v = std::get_if<MemoryExceeded>(&value)) {
    return "Aborting aggregation because memory limit was exceeded. Limit: " + v->limit.to_string() +
           ", Current: " + v->current.to_string();
  }
  // A bucket limit error is the only alternative left here; std::get would throw
  // std::bad_variant_access if the variant held another.
  const auto& v = std::get<BucketLimitExceeded>(value);
  return "Aborting aggregation because bucket limit was exceeded. Limit: " + std::to_string(v.limit) +
         ", Current: " + std::to_string(v.current);
}

// Checks the same alternatives in the same order as to_string, rendered in Name(text) or Name {
// field: value } shapes.
std::string AggregationError::debug_string() const {
  if (const auto* v = std::get_if<InternalError>(&value)) return "InternalError(" + corvel::debug_quote(v->text) + ")";
  if (const auto* v = std::get_if<InvalidRequest>(&value)) {
    return "InvalidRequest(" + corvel::debug_quote(v->text) + ")";
  }
  if (const auto* v = std::get_if<DateHistogramParse>(&value)) {
    return "DateHistogramParseError(" + v->error.debug_string() + ")";
  }
  if (const auto* v = std::get_if<MemoryExceeded>(&value)) {
    return "MemoryExceeded { limit: " + v->limit.to_string() + ", current: " + v->current.to_string() + " }";
  }
  const auto& v = std::get<BucketLimitExceeded>(value);
  return "BucketLimitExceeded { limit: " + std::to_string(v.limit) + ", current: " + std::to_string(v.current) + " }";
}

}  // namespace sarvik
