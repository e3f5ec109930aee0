#pragma once
// `SarvikDocument`: what a caller hands to the engine for indexing and what the
// document store gives back.

#include <cstddef>
#include <vector>

#include "sarvik/schema/document/deserializer.hpp"
#include "sarvik/schema/document/owned_value.hpp"
#include "sarvik/core/field.hpp"

namespace sarvik {

/// One entry of a document.
struct FieldValue {
  Field field;
  OwnedValue value;

  friend bool operator==(const FieldValue&, const FieldValue&) = default;
};

/// An ordered list of field values in insertion order. A field may occur any
/// number of times and entries of different fields may interleave; the
/// document checks nothing against a schema.
class SarvikDocument {
 public:
  SarvikDocument() = default;

  /// Appends one entry.
  void push_value(Field field, OwnedValue value) { field_values_.push_back(FieldValue{field, std::move(value)}); }
  /// The value of the first entry of `field`, in insertion order; null when the
  /// field has no entry (a linear scan).
  [[nodiscard]] const OwnedValue* get_first(Field field) const;

  /// The entries in insertion order.
  [[nodiscard]] const std::vector<FieldValue>& field_values() const { return field_values_; }
  [[nodiscard]] auto begin() const { return field_values_.begin(); }
  [[nodiscard]] auto end() const { return field_values_.end(); }
  [[nodiscard]] std::size_t len() const { return field_values_.size(); }
  [[nodiscard]] bool is_empty() const { return field_values_.empty(); }

  /// Rebuilds a document from a decoder: room for the announced count is
  /// reserved, then entries are appended until the end. The decoder's first
  /// error is returned and the entries read so far are dropped.
  [[nodiscard]] static DeserializeResult<SarvikDocument> deserialize(DocumentDeserializer& deserializer);

  friend bool operator==(const SarvikDocument&, const SarvikDocument&) = default;

 private:
  std::vector<FieldValue> field_values_;
};

}  // namespace sarvik
