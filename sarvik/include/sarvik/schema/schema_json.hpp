#pragma once
// The JSON form of a schema: an array of field entries in field-number order,
// each {"name", "type" (the kind's tag), "options" (the kind's options record)}.
// It is the "schema" value of "meta.json".

#include <expected>
#include <string_view>

#include "corvel/json.hpp"
#include "sarvik/schema/field_entry.hpp"
#include "sarvik/schema/schema.hpp"

namespace sarvik {

/// {"name", "type", "options"}, in that order.
[[nodiscard]] corvel::json::OrderedValue to_json(const FieldEntry& entry);
/// The array of the entries in field-number order.
[[nodiscard]] corvel::json::OrderedValue to_json(const Schema& schema);

/// Reads one field entry: an object whose "name" is a string, with "type" and
/// "options" in either order; other keys are ignored. The name is not validated.
/// Failures about the type and options are placed after the entry's '}'.
[[nodiscard]] std::expected<FieldEntry, corvel::json::Error> read_field_entry(corvel::json::Reader& reader);

/// Reads a schema array; fields are numbered in array order. The first failure
/// ends reading; a name given twice fails with "Field already exists in schema {name}".
[[nodiscard]] std::expected<Schema, corvel::json::Error> read_schema(corvel::json::Reader& reader);

/// Reads a schema from one whole JSON text (nothing but white space may follow).
[[nodiscard]] std::expected<Schema, corvel::json::Error> schema_from_json_text(std::string_view text);

}  // namespace sarvik
