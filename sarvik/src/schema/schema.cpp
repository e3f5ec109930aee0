/*
 * Builds an immutable, shareable table of fields. SchemaBuilder gives each new name a Field whose
 * id is its position in insertion order. build moves the entry vector and the name map into one
 * shared InnerSchema and records the longest name length. Schema then resolves names to Fields,
 * Fields back to their entries by index, and dotted paths to a field plus the rest of the path.
 */
#include "sarvik/schema/schema.hpp"

#include <algorithm>

#include "sarvik/common/panic.hpp"

namespace sarvik {

std::optional<Field> SchemaBuilder::try_add_field(FieldEntry entry) {
  if (fields_map_.contains(std::string_view(entry.name()))) {
    return std::nullopt;
  }
  // The id equals the index the entry is about to take in fields_, so ids run 0, 1, 2 with no gaps
  // and get_field_entry can index the vector directly.
  const Field field = Field::from_field_id(static_cast<std::uint32_t>(fields_.size()));
  fields_map_.emplace(entry.name(), field);
  fields_.push_back(std::move(entry));
  return field;
}

Field SchemaBuilder::add_field(FieldEntry entry) {
  // The name is copied first because entry is moved into try_add_field and the panic message still
  // needs it.
  std::string name = entry.name();
  const auto field = try_add_field(std::move(entry));
  if (!field) {
    common::panic("Field already exists in schema " + name);
  }
  return *field;
}

// The builder's containers are moved out, so the builder must not be used afterwards.
Schema SchemaBuilder::build() && {
  auto inner = std::make_shared<Schema::InnerSchema>();
  inner->fields = std::move(fields_);
  inner->fields_map = std::move(fields_map_);
  for (const FieldEntry& entry : inner->fields) {
    inner->longest_name = std::max(inner->longest_name, entry.name().size());
  }
  return Schema(std::move(inner));
}

Result<Field> Schema::get_field(std::string_view name) const {
  const auto found = inner_->fields_map.find(name);
  if (found == inner_->fields_map.end()) {
    return std::unexpected(SarvikError::field_not_found(std::string(name)));
  }
  return found->second;
}

const FieldEntry& Schema::get_field_entry(Field field) const {
  const std::size_t index = field.field_id();
  if (index >= inner_->fields.size()) {
    common::panic("index out of bounds: the len is " + std::to_string(inner_->fields.size()) + " but the index is " +
                  std::to_string(index));
  }
  return inner_->fields[index];
}

namespace {

/// The prefix with its escapes resolved: each '\' dropped and the character after
/// it taken literally; a final '\' dropped.
std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool escaped = false;
  for (const char c : text) {
    if (!escaped && c == '\\') {
      escaped = true;
      continue;
    }
    escaped = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::optional<std::pair<Field, std::string_view>> Schema::find_field(std::string_view path) const {
  const auto& map = inner_->fields_map;
  // A whole-path match wins, and its rest is an empty view at the end of path.
  if (const auto exact = map.find(path); exact != map.end()) {
    return std::pair(exact->second, path.substr(path.size()));
  }
  std::vector<std::size_t> dots;
  bool escaped = false;
  // A dot preceded by an unescaped '\' belongs to a name, not a separator; in "a\.b.c" only the
  // dot before "c" is recorded.
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (escaped) {
      escaped = false;
    } else if (path[i] == '\\') {
      escaped = true;
    } else if (path[i] == '.') {
      dots.push_back(i);
    }
  }
  // Walking from the last dot backwards tries the longest prefix first: for "a.b.c" with fields
  // "a" and "a.b", it returns "a.b" with rest "c".
  for (auto it = dots.rbegin(); it != dots.rend(); ++it) {
    const std::string_view prefix = path.substr(0, *it);
    // Unescaping at most halves a prefix; one too long for any name is skipped
    // unread, so a path of many dots costs linear time, not quadratic.
    if (prefix.size() / 2 > inner_->longest_name) {
      continue;
    }
    const std::string_view rest = path.substr(*it + 1);
    if (const auto found = map.find(prefix); found != map.end()) {
      return std::pair(found->second, rest);
    }
    // A prefix that matches only after its escapes are removed, such as "a\.b" for a field named
    // "a.b", is found by this second lookup.
    if (const auto found = map.find(std::string_view(unescape(prefix))); found != map.end()) {
      return std::pair(found->second, rest);
    }
  }
  return std::nullopt;
}

}  // namespace sarvik
