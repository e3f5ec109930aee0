#pragma once
// `FieldEntry`: one field of a schema, its name and its typed options.

#include <string>
#include <string_view>

#include "sarvik/schema/field_type.hpp"

namespace sarvik {

/// One field of a schema: its name and its field type with the options.
class FieldEntry {
 public:
  /// An entry as read back from storage; the name is not validated.
  FieldEntry(std::string name, FieldType field_type) : name_(std::move(name)), field_type_(std::move(field_type)) {}

  /// A text field. The name must not be empty nor begin with '-'; otherwise the
  /// process stops with "assertion failed: is_valid_field_name(&field_name)".
  [[nodiscard]] static FieldEntry new_text(std::string name, TextOptions options);

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const FieldType& field_type() const { return field_type_; }

  /// Text and JSON: indexing options present; facet: always; others: indexed.
  [[nodiscard]] bool is_indexed() const;
  /// Text: indexing options present with field norms; numeric and date: indexed
  /// and field norms; bytes and IP address: the field-norms flag alone; facet and
  /// JSON: false.
  [[nodiscard]] bool has_fieldnorms() const;
  [[nodiscard]] bool is_stored() const;
  /// Text and JSON: fast option other than plain false; facet: always; others: fast.
  [[nodiscard]] bool is_fast() const;

  friend bool operator==(const FieldEntry&, const FieldEntry&) = default;

 private:
  std::string name_;
  FieldType field_type_;
};

/// Not empty and not beginning with '-'.
[[nodiscard]] bool is_valid_field_name(std::string_view name);

}  // namespace sarvik
