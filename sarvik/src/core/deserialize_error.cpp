/*
 * Turns deserialization errors into text. value_type_name gives the name of each value type, which
 * both renderings use. to_string and debug_string check the error alternatives in the same order,
 * ending with the custom message.
 */
#include "sarvik/core/deserialize_error.hpp"

#include "corvel/debug_quote.hpp"

namespace sarvik {

std::string_view value_type_name(ValueType type) {
  switch (type) {
    case ValueType::Null: return "Null";
    case ValueType::String: return "String";
    case ValueType::U64: return "U64";
    case ValueType::I64: return "I64";
    case ValueType::F64: return "F64";
    case ValueType::DateTime: return "DateTime";
    case ValueType::Facet: return "Facet";
    case ValueType::Bytes: return "Bytes";
    case ValueType::IpAddr: return "IpAddr";
    case ValueType::Bool: return "Bool";
    case ValueType::PreTokStr: return "PreTokStr";
    case ValueType::Array: return "Array";
    case ValueType::Object: return "Object";
    case ValueType::JSONObject: return "JSONObject";
  }
  // A type value outside the listed ones falls back to Null.
  return "Null";
}

// Wraps the I/O error in a shared const pointer, so copies of the error share one I/O error.
DeserializeError DeserializeError::from(common::IoError error) {
  return DeserializeError{CorruptedValue{std::make_shared<const common::IoError>(std::move(error))}};
}

std::string DeserializeError::to_string() const {
  if (const auto* v = std::get_if<UnsupportedType>(&value)) {
    return "Unsupported Type: " + std::string(value_type_name(v->type)) +
           " cannot be deserialized from the given visitor";
  }
  if (const auto* v = std::get_if<TypeMismatch>(&value)) {
    return "Type Mismatch: Expected " + std::string(value_type_name(v->expected)) + " but found " +
           std::string(value_type_name(v->actual));
  }
  if (const auto* v = std::get_if<CorruptedValue>(&value)) {
    // A null pointer leaves only the prefix.
    return "The value could not be read: " + (v->error ? v->error->to_string() : std::string());
  }
  // Custom is the remaining alternative, and its message is returned unchanged.
  return std::get<Custom>(value).message;
}

std::string DeserializeError::debug_string() const {
  if (const auto* v = std::get_if<UnsupportedType>(&value)) {
    return "UnsupportedType(" + std::string(value_type_name(v->type)) + ")";
  }
  if (const auto* v = std::get_if<TypeMismatch>(&value)) {
    // Example: expected U64 and actual String give TypeMismatch { expected: U64, actual: String }.
    return "TypeMismatch { expected: " + std::string(value_type_name(v->expected)) +
           ", actual: " + std::string(value_type_name(v->actual)) + " }";
  }
  if (const auto* v = std::get_if<CorruptedValue>(&value)) {
    return "CorruptedValue(" + (v->error ? v->error->debug_string() : std::string()) + ")";
  }
  // Unlike in to_string, the custom message is quoted here.
  return "Custom(" + corvel::debug_quote(std::get<Custom>(value).message) + ")";
}

}  // namespace sarvik
