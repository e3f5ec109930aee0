/*
 * Derives per-field properties from a field's type. It maps the type kind to its value Type and
 * answers whether a field is indexed, has fieldnorms, is stored or is fast. Each answer comes from
 * a switch on the kind that reads the matching options struct. Text and JSON object fields carry
 * optional indexing settings. Facets always count as indexed and fast, and never have fieldnorms.
 */
#include "sarvik/schema/field_entry.hpp"

#include "sarvik/common/panic.hpp"

namespace sarvik {

// The return after the switch runs only for a kind value outside the listed enumerators.
Type FieldType::value_type() const {
  switch (kind_) {
    case Kind::Str: return Type::Str;
    case Kind::U64: return Type::U64;
    case Kind::I64: return Type::I64;
    case Kind::F64: return Type::F64;
    case Kind::Bool: return Type::Bool;
    case Kind::Date: return Type::Date;
    case Kind::Facet: return Type::Facet;
    case Kind::Bytes: return Type::Bytes;
    case Kind::JsonObject: return Type::Json;
    case Kind::IpAddr: return Type::IpAddr;
  }
  return Type::Str;
}

// Only text and JSON object kinds carry TextFieldIndexing. Any other kind, or one without
// indexing, gives nullptr. The pointer refers to storage inside this FieldType, so it lives only
// as long as the FieldType does.
const TextFieldIndexing* FieldType::get_index_record_options() const {
  if (const auto* text = as_text(); text != nullptr && text->indexing) {
    return &*text->indexing;
  }
  if (const auto* json = as_json_object(); json != nullptr && json->indexing) {
    return &*json->indexing;
  }
  return nullptr;
}

// Rejects empty names and names that start with '-'.
bool is_valid_field_name(std::string_view name) { return !name.empty() && name.front() != '-'; }

FieldEntry FieldEntry::new_text(std::string name, TextOptions options) {
  // An invalid name fails this check instead of producing an error value, so callers must validate
  // user-supplied names first.
  common::check(is_valid_field_name(name), "is_valid_field_name(&field_name)");
  return FieldEntry(std::move(name), FieldType::str(std::move(options)));
}

// For text and JSON, being indexed means indexing options are present. Every other kind except
// facets reads its own indexed flag.
bool FieldEntry::is_indexed() const {
  const FieldType& t = field_type_;
  switch (t.kind()) {
    case FieldType::Kind::Str: return t.as_text()->indexing.has_value();
    case FieldType::Kind::U64:
    case FieldType::Kind::I64:
    case FieldType::Kind::F64:
    case FieldType::Kind::Bool: return t.as_numeric()->indexed;
    case FieldType::Kind::Date: return t.as_date()->indexed;
    case FieldType::Kind::Facet: return true;
    case FieldType::Kind::Bytes: return t.as_bytes()->indexed;
    case FieldType::Kind::JsonObject: return t.as_json_object()->indexing.has_value();
    case FieldType::Kind::IpAddr: return t.as_ip_addr()->indexed;
  }
  return false;
}

// Numeric and date kinds need both indexed and fieldnorms to be set. Bytes and IP addresses read
// fieldnorms alone, so a non-indexed bytes field whose flag is set still reports fieldnorms. Text
// needs indexing options with fieldnorms on.
bool FieldEntry::has_fieldnorms() const {
  const FieldType& t = field_type_;
  switch (t.kind()) {
    case FieldType::Kind::Str: {
      const auto& indexing = t.as_text()->indexing;
      return indexing && indexing->fieldnorms;
    }
    case FieldType::Kind::U64:
    case FieldType::Kind::I64:
    case FieldType::Kind::F64:
    case FieldType::Kind::Bool: return t.as_numeric()->indexed && t.as_numeric()->fieldnorms;
    case FieldType::Kind::Date: return t.as_date()->indexed && t.as_date()->fieldnorms;
    case FieldType::Kind::Facet: return false;
    case FieldType::Kind::Bytes: return t.as_bytes()->fieldnorms;
    case FieldType::Kind::JsonObject: return false;
    case FieldType::Kind::IpAddr: return t.as_ip_addr()->fieldnorms;
  }
  return false;
}

bool FieldEntry::is_stored() const {
  const FieldType& t = field_type_;
  switch (t.kind()) {
    case FieldType::Kind::Str: return t.as_text()->stored;
    case FieldType::Kind::U64:
    case FieldType::Kind::I64:
    case FieldType::Kind::F64:
    case FieldType::Kind::Bool: return t.as_numeric()->stored;
    case FieldType::Kind::Date: return t.as_date()->stored;
    case FieldType::Kind::Facet: return t.as_facet()->stored;
    case FieldType::Kind::Bytes: return t.as_bytes()->stored;
    case FieldType::Kind::JsonObject: return t.as_json_object()->stored;
    case FieldType::Kind::IpAddr: return t.as_ip_addr()->stored;
  }
  return false;
}

bool FieldEntry::is_fast() const {
  const FieldType& t = field_type_;
  switch (t.kind()) {
    case FieldType::Kind::Str: return t.as_text()->is_fast();
    case FieldType::Kind::U64:
    case FieldType::Kind::I64:
    case FieldType::Kind::F64:
    case FieldType::Kind::Bool: return t.as_numeric()->fast;
    case FieldType::Kind::Date: return t.as_date()->fast;
    case FieldType::Kind::Facet: return true;
    case FieldType::Kind::Bytes: return t.as_bytes()->fast;
    case FieldType::Kind::JsonObject: return t.as_json_object()->is_fast();
    case FieldType::Kind::IpAddr: return t.as_ip_addr()->fast;
  }
  return false;
}

}  // namespace sarvik
