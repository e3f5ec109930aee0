/*
 * Decodes tool arguments against a list of field specs and returns one FieldValue per spec, in
 * spec order. decode_fields accepts an object, whose members are matched to specs by name, or an
 * array, whose elements are matched by position; it hands each value to decode_value, which checks
 * it against the spec's FieldKind. Failures come back as text worded like the JSON library's type
 * errors. A field that is absent takes its spec's default, or an empty FieldValue when its kind is
 * optional; any other absent field fails.
 */
#include "mcp/args.hpp"

#include <algorithm>

namespace mcp::args {
namespace {

// The JSON library's invalid-type message for `value` against the expectation `what`, with null
// spelled by NullWord::Null.
std::string type_failure(const corvel::json::Value& value, std::string_view what) {
  return corvel::json::invalid_type(value, corvel::json::NullWord::Null, what).message;
}

std::expected<FieldValue, std::string> decode_text(const corvel::json::Value& value) {
  if (!value.is_string()) return std::unexpected(type_failure(value, "a string"));
  return FieldValue{value.get<std::string>()};
}

// A non-negative integer decodes to a uint64. A negative integer fails with its own "invalid
// value" text. Anything else, such as a float or a string, fails with the type message for
// "usize".
std::expected<FieldValue, std::string> decode_count(const corvel::json::Value& value) {
  if (value.is_number_unsigned()) return FieldValue{value.get<std::uint64_t>()};
  if (value.is_number_integer()) {
    // Only negative integers are held signed.
    return std::unexpected("invalid value: " + corvel::json::kind_text(value, corvel::json::NullWord::Null) +
                           ", expected usize");
  }
  return std::unexpected(type_failure(value, "usize"));
}

// The first element that is not a string stops the decode, and the failure names that element
// rather than the array.
std::expected<FieldValue, std::string> decode_text_list(const corvel::json::Value& value) {
  if (!value.is_array()) return std::unexpected(type_failure(value, "a sequence"));
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const auto& element : value) {
    if (!element.is_string()) return std::unexpected(type_failure(element, "a string"));
    texts.push_back(element.get<std::string>());
  }
  return FieldValue{std::move(texts)};
}

bool is_optional(FieldKind kind) {
  return kind == FieldKind::OptionalText || kind == FieldKind::OptionalCount ||
         kind == FieldKind::OptionalTextList;
}

// For example, record "Args" gives "struct Args with 1 element" for a count of 1 and "struct Args
// with 3 elements" for a count of 3.
std::string record_with_count(std::string_view record, std::size_t count) {
  std::string text = "struct ";
  text += record;
  text += " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
  return text;
}

}  // namespace

// Optional kinds turn JSON null into an empty FieldValue before decoding. Required kinds pass null
// on to their decoder, which rejects it with the type message.
std::expected<FieldValue, std::string> decode_value(const corvel::json::Value& value, FieldKind kind) {
  switch (kind) {
    case FieldKind::Text:
      return decode_text(value);
    case FieldKind::OptionalText:
      if (value.is_null()) return FieldValue{};
      return decode_text(value);
    case FieldKind::Flag:
      if (!value.is_boolean()) return std::unexpected(type_failure(value, "a boolean"));
      return FieldValue{value.get<bool>()};
    case FieldKind::Count:
      return decode_count(value);
    case FieldKind::OptionalCount:
      if (value.is_null()) return FieldValue{};
      return decode_count(value);
    case FieldKind::TextList:
      return decode_text_list(value);
    case FieldKind::OptionalTextList:
      if (value.is_null()) return FieldValue{};
      return decode_text_list(value);
  }
  // Reached only when `kind` holds a value outside the enumerators.
  return std::unexpected(std::string("unknown field kind"));
}

std::expected<std::vector<FieldValue>, std::string> decode_fields(
    const corvel::json::Value& value, std::string_view record, std::span<const FieldSpec> fields) {
  // Each slot holds a default-constructed FieldValue until a member, a default or the optional
  // rule fills it.
  std::vector<FieldValue> out(fields.size());

  if (value.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    // The value keeps its members in ascending key order: the first failing
    // member in that order is the one reported.
    for (const auto& [key, member] : value.items()) {
      // Keys that match no spec are skipped rather than rejected. When two specs share a name,
      // only the first of them is ever filled.
      auto it = std::find_if(fields.begin(), fields.end(),
                             [&](const FieldSpec& f) { return f.name == key; });
      if (it == fields.end()) continue;
      auto index = static_cast<std::size_t>(it - fields.begin());
      auto decoded = decode_value(member, it->kind);
      if (!decoded) return std::unexpected(std::move(decoded.error()));
      out[index] = std::move(*decoded);
      seen[index] = true;
    }
    // Absent fields are settled in spec order. The spec's default comes first, then the empty
    // value for optional kinds; otherwise the first such field fails as missing.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (seen[i]) continue;
      if (fields[i].default_value) {
        out[i] = *fields[i].default_value;
      } else if (is_optional(fields[i].kind)) {
        out[i] = FieldValue{};
      } else {
        return std::unexpected("missing field `" + fields[i].name + "`");
      }
    }
    return out;
  }

  // In the positional form an optional kind without a default still has to be present, unlike in
  // the object form.
  if (value.is_array()) {
    const std::size_t length = value.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i < length) {
        auto decoded = decode_value(value[i], fields[i].kind);
        if (!decoded) return std::unexpected(std::move(decoded.error()));
        out[i] = std::move(*decoded);
      } else if (fields[i].default_value) {
        out[i] = *fields[i].default_value;
      } else {
        // For example, two specs without defaults and a one-element array give i = 1: "invalid
        // length 1, expected struct R with 2 elements".
        return std::unexpected("invalid length " + std::to_string(i) + ", expected " +
                               record_with_count(record, fields.size()));
      }
    }
    // Extra elements are checked only after every spec has decoded, so a bad element is reported
    // ahead of the excess. For example, 3 elements for 2 specs gives "invalid length 3, expected
    // fewer elements in array".
    if (length > fields.size()) {
      return std::unexpected("invalid length " + std::to_string(length) +
                             ", expected fewer elements in array");
    }
    return out;
  }

  // Any value that is neither an object nor an array, a string or null for instance, fails as
  // "struct {record}".
  return std::unexpected(type_failure(value, "struct " + std::string(record)));
}

}  // namespace mcp::args
