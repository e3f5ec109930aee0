#pragma once
// `Schema` and `SchemaBuilder`: the typed field list of an index.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sarvik/core/error.hpp"
#include "sarvik/core/field.hpp"
#include "sarvik/schema/field_entry.hpp"

namespace sarvik {

namespace schema_detail {
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using NameMap = std::unordered_map<std::string, Field, NameHash, std::equal_to<>>;
}  // namespace schema_detail

class Schema;

/// A schema under construction: entries in order of addition and a map from
/// name to field. Belongs to one thread.
class SchemaBuilder {
 public:
  SchemaBuilder() = default;

  /// Appends the entry and returns its field, numbered by the entries added
  /// before it. A name already present stops the process with
  /// "Field already exists in schema {name}".
  Field add_field(FieldEntry entry);
  /// As `add_field`, but a name already present is answered with none.
  [[nodiscard]] std::optional<Field> try_add_field(FieldEntry entry);

  /// Freezes the entries into a shared schema.
  [[nodiscard]] Schema build() &&;

 private:
  std::vector<FieldEntry> fields_;
  schema_detail::NameMap fields_map_;
};

/// The typed field list of an index: immutable and shared (copies share one
/// list), safe to read from any number of threads.
class Schema {
 public:
  /// An empty builder.
  [[nodiscard]] static SchemaBuilder builder() { return SchemaBuilder(); }

  /// The field of exactly `name`, or `FieldNotFound` carrying the name.
  [[nodiscard]] Result<Field> get_field(std::string_view name) const;
  /// Resolves a user-written path: the exact field name (rest empty), else the
  /// longest prefix before an unescaped '.' that names a field, as written or
  /// with its escapes removed; the rest is the text after that dot, as written.
  [[nodiscard]] std::optional<std::pair<Field, std::string_view>> find_field(std::string_view path) const;

  /// The entry of a field the schema issued; any other number stops the process.
  [[nodiscard]] const FieldEntry& get_field_entry(Field field) const;
  [[nodiscard]] const std::string& get_field_name(Field field) const { return get_field_entry(field).name(); }
  [[nodiscard]] std::size_t num_fields() const { return inner_->fields.size(); }
  /// The entries in field-number order (the entry at index n is Field(n)).
  [[nodiscard]] const std::vector<FieldEntry>& fields() const { return inner_->fields; }

  /// Same entries, in the same order.
  friend bool operator==(const Schema& a, const Schema& b) {
    return a.inner_ == b.inner_ || a.inner_->fields == b.inner_->fields;
  }

 private:
  friend class SchemaBuilder;
  struct InnerSchema {
    std::vector<FieldEntry> fields;
    schema_detail::NameMap fields_map;
    /// Length of the longest field name: longer prefixes of a path name no field.
    std::size_t longest_name = 0;
  };
  explicit Schema(std::shared_ptr<const InnerSchema> inner) : inner_(std::move(inner)) {}

  std::shared_ptr<const InnerSchema> inner_;
};

}  // namespace sarvik
