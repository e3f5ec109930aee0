/*
 * Converts schemas to and from JSON: a schema is an array of objects, one per field in id order,
 * each with "name", "type" (the kind's tag) and "options". Reading takes "name" directly and
 * buffers every other member, because the options can only be parsed once the kind is known, and
 * members may come in any order. Entries are added to a SchemaBuilder in array order, so written
 * ids come back unchanged. A repeated name fails the read.
 */
#include "sarvik/schema/schema_json.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvel/json_record.hpp"
#include "sarvik/schema/field_options_json.hpp"
#include "sarvik/schema/json_content.hpp"

namespace sarvik {
namespace {

using corvel::json::Error;
using corvel::json::OrderedValue;
using corvel::json::Reader;
using corvel::json::read_elements;
using corvel::json::read_members;
using corvel::json::read_text;

// The accessors are tried in turn and the first that yields options is serialized. Kinds that
// share an options type, such as U64, I64, F64 and Bool, write the same shape and are told apart
// only by the "type" member that to_json(FieldEntry) adds.
OrderedValue options_to_json(const FieldType& type) {
  if (const auto* o = type.as_text()) return to_json(*o);
  if (const auto* o = type.as_numeric()) return to_json(*o);
  if (const auto* o = type.as_date()) return to_json(*o);
  if (const auto* o = type.as_facet()) return to_json(*o);
  if (const auto* o = type.as_bytes()) return to_json(*o);
  if (const auto* o = type.as_json_object()) return to_json(*o);
  return to_json(*type.as_ip_addr());
}

template <class T, class Make>
std::expected<FieldType, Error> make_type(const std::expected<T, Error>& options, Make make) {
  // A failed options read is forwarded unchanged; otherwise the kind-specific factory builds the
  // FieldType.
  if (!options) {
    return std::unexpected(options.error());
  }
  return make(*options);
}

std::expected<FieldType, Error> read_field_type(FieldType::Kind kind, const JsonContent& options) {
  using Kind = FieldType::Kind;
  switch (kind) {
    case Kind::Str: return make_type(read_text_options(options), FieldType::str);
    case Kind::U64: return make_type(read_numeric_options(options), FieldType::u64);
    case Kind::I64: return make_type(read_numeric_options(options), FieldType::i64);
    case Kind::F64: return make_type(read_numeric_options(options), FieldType::f64);
    case Kind::Bool: return make_type(read_numeric_options(options), FieldType::boolean);
    case Kind::Date: return make_type(read_date_options(options), FieldType::date);
    case Kind::Facet: return make_type(read_facet_options(options), FieldType::facet);
    case Kind::Bytes: return make_type(read_bytes_options(options), FieldType::bytes);
    case Kind::JsonObject: return make_type(read_json_object_options(options), FieldType::json_object);
    case Kind::IpAddr: return make_type(read_ip_addr_options(options), FieldType::ip_addr);
  }
  // Reached only for a kind value that matches no case above.
  return std::unexpected(Error{"unknown field kind"});
}

/// The kind and options from the keys an entry set aside, in their order of
/// appearance: "type" and "options" once each, other keys ignored.
std::expected<FieldType, Error> read_kind_and_options(const std::vector<std::pair<std::string, JsonContent>>& aside) {
  std::optional<FieldType::Kind> kind;
  const JsonContent* held_options = nullptr;
  std::optional<FieldType> result;
  // Either order works. If "options" comes first, it is held by a pointer into aside, which
  // outlives this loop, and parsed when "type" arrives. If "type" comes first, the options are
  // parsed as soon as they are seen.
  for (const auto& [key, value] : aside) {
    if (key == "type") {
      if (kind) {
        return std::unexpected(corvel::json::duplicate_field("type"));
      }
      const auto index = read_named_value(value, FieldType::kTags);
      if (!index) {
        return std::unexpected(index.error());
      }
      kind = static_cast<FieldType::Kind>(*index);
      if (held_options != nullptr) {
        auto type = read_field_type(*kind, *held_options);
        if (!type) {
          return std::unexpected(type.error());
        }
        result = std::move(*type);
      }
    } else if (key == "options") {
      // result is checked as well as held_options because options parsed after the type leave the
      // pointer null.
      if (held_options != nullptr || result) {
        return std::unexpected(corvel::json::duplicate_field("options"));
      }
      if (kind) {
        auto type = read_field_type(*kind, value);
        if (!type) {
          return std::unexpected(type.error());
        }
        result = std::move(*type);
      } else {
        held_options = &value;
      }
    }
  }
  // A missing "type" is reported before a missing "options", so an entry lacking both reports
  // "type".
  if (!kind) {
    return std::unexpected(corvel::json::missing_field("type"));
  }
  if (!result) {
    return std::unexpected(corvel::json::missing_field("options"));
  }
  return std::move(*result);
}

}  // namespace

OrderedValue to_json(const FieldEntry& entry) {
  OrderedValue out = OrderedValue::object();
  out["name"] = entry.name();
  out["type"] = std::string(entry.field_type().tag());
  out["options"] = options_to_json(entry.field_type());
  return out;
}

OrderedValue to_json(const Schema& schema) {
  OrderedValue out = OrderedValue::array();
  for (const FieldEntry& entry : schema.fields()) {
    out.push_back(to_json(entry));
  }
  return out;
}

std::expected<FieldEntry, Error> read_field_entry(Reader& reader) {
  std::optional<std::string> name;
  std::vector<std::pair<std::string, JsonContent>> aside;
  // Each non-name value is read whole as JsonContent, which leaves the reader positioned at the
  // next member.
  auto read = read_members(reader, "struct FieldEntry", [&](std::string key) -> std::expected<void, Error> {
    if (key == "name") {
      if (name) {
        return std::unexpected(reader.fail(corvel::json::duplicate_field("name")));
      }
      auto text = reader.read_string("a string");
      if (!text) {
        return std::unexpected(text.error());
      }
      name = std::move(*text);
    } else {
      auto value = read_content(reader);
      if (!value) {
        return std::unexpected(value.error());
      }
      aside.emplace_back(std::move(key), std::move(*value));
    }
    return {};
  });
  if (!read) {
    return std::unexpected(read.error());
  }
  if (!name) {
    return std::unexpected(reader.fail(corvel::json::missing_field("name")));
  }
  // Errors from the buffered members appear only after the whole object has been read, and they
  // pass through reader.fail like the other errors here.
  auto type = read_kind_and_options(aside);
  if (!type) {
    return std::unexpected(reader.fail(type.error()));
  }
  return FieldEntry(std::move(*name), std::move(*type));
}

std::expected<Schema, Error> read_schema(Reader& reader) {
  SchemaBuilder builder;
  auto read = read_elements(reader, "struct Schema", [&]() -> std::expected<void, Error> {
    auto entry = read_field_entry(reader);
    if (!entry) {
      return std::unexpected(entry.error());
    }
    std::string name = entry->name();
    // The name is copied before the entry is moved in, because the duplicate-name message needs
    // it.
    if (!builder.try_add_field(std::move(*entry))) {
      // A damaged or hand-edited schema naming a field twice: a read error.
      return std::unexpected(reader.fail("Field already exists in schema " + name));
    }
    return {};
  });
  if (!read) {
    return std::unexpected(read.error());
  }
  // Ids were assigned as elements arrived, so the built schema matches the array order that
  // to_json(Schema) writes.
  return std::move(builder).build();
}

std::expected<Schema, Error> schema_from_json_text(std::string_view text) {
  return read_text(text, corvel::json::NullWord::Null, read_schema);
}

}  // namespace sarvik
