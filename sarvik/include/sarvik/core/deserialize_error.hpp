#pragma once
// The error of every decoding step of the binary document codec, and the
// value types it names.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "sarvik/common/io_error.hpp"

namespace sarvik {

/// The value types named by the document codec and its errors, in declaration order.
enum class ValueType : std::uint8_t {
  Null,
  String,
  U64,
  I64,
  F64,
  DateTime,
  Facet,
  Bytes,
  IpAddr,
  Bool,
  PreTokStr,
  Array,
  Object,
  JSONObject,
};

/// The display (and debug) name: "Null", "String", ..., "JSONObject".
[[nodiscard]] std::string_view value_type_name(ValueType type);

/// A failure while decoding a stored document.
struct DeserializeError {
  struct UnsupportedType { ValueType type; };
  struct TypeMismatch { ValueType expected; ValueType actual; };
  struct CorruptedValue { std::shared_ptr<const common::IoError> error; };
  struct Custom { std::string message; };
  std::variant<UnsupportedType, TypeMismatch, CorruptedValue, Custom> value;

  /// An input/output error becomes `CorruptedValue`.
  [[nodiscard]] static DeserializeError from(common::IoError error);

  /// "Unsupported Type: {type} cannot be deserialized from the given visitor",
  /// "Type Mismatch: Expected {expected} but found {actual}",
  /// "The value could not be read: {io display}", or the custom message.
  [[nodiscard]] std::string to_string() const;
  /// UnsupportedType(Bytes), TypeMismatch { expected: U64, actual: String },
  /// CorruptedValue(<io debug>), Custom("...").
  [[nodiscard]] std::string debug_string() const;
};

}  // namespace sarvik
