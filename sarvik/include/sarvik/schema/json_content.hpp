#pragma once
// JSON values buffered as written, for records that must report repeated keys.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvel/json.hpp"

namespace sarvik {

/// A JSON value buffered as written: object members keep their order and their
/// repeated keys, so a record read from it later can report a repeated key.
/// Record readers over buffered values report unpositioned failures.
struct JsonContent {
  enum class Kind { Scalar, Array, Object };

  Kind kind = Kind::Scalar;
  /// Null, boolean, number or string (kind Scalar).
  corvel::json::Value scalar;
  /// Kind Array.
  std::vector<JsonContent> elements;
  /// Kind Object, in the order written.
  std::vector<std::pair<std::string, JsonContent>> members;

  /// How reader messages name the value: "null", "boolean `true`", "integer `5`",
  /// "string \"x\"", "sequence", "map".
  [[nodiscard]] std::string kind_text() const;
};

/// Reads the next value of `reader` into a buffered value.
[[nodiscard]] std::expected<JsonContent, corvel::json::Error> read_content(corvel::json::Reader& reader);

/// "invalid type: {found}, expected {what}" for a buffered value, unpositioned.
[[nodiscard]] corvel::json::Error invalid_type(const JsonContent& found, std::string_view what);

}  // namespace sarvik
