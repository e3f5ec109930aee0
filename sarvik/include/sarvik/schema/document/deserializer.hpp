#pragma once
// The decoding side of documents: what a byte format implements so that
// documents and values can rebuild themselves from it. The binary document
// codec (codec.hpp) is the one implementation.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "sarvik/common/datetime.hpp"
#include "sarvik/core/deserialize_error.hpp"
#include "sarvik/schema/document/owned_value.hpp"
#include "sarvik/schema/facet.hpp"
#include "sarvik/core/field.hpp"
#include "sarvik/common/ip_addr.hpp"
#include "sarvik/tokenizer/pre_tokenized.hpp"

namespace sarvik {

/// The result of one decoding step.
template <class T>
using DeserializeResult = std::expected<T, DeserializeError>;

/// The elements of an array being decoded.
class ElementAccess {
 public:
  virtual ~ElementAccess() = default;
  /// The announced element count.
  [[nodiscard]] virtual std::size_t size_hint() const = 0;
  /// Decodes the next element.
  [[nodiscard]] virtual DeserializeResult<OwnedValue> next_value() = 0;
};

/// The entries of an object being decoded.
class ObjectAccess {
 public:
  virtual ~ObjectAccess() = default;
  /// The announced entry count (a hint only).
  [[nodiscard]] virtual std::size_t size_hint() const = 0;
  /// The next (key, value), none at the end.
  [[nodiscard]] virtual DeserializeResult<std::optional<std::pair<std::string, OwnedValue>>> next_entry() = 0;
};

/// Receives one decoded value. Every method refuses its type with
/// `UnsupportedType` unless a visitor overrides it.
class ValueVisitor {
 public:
  virtual ~ValueVisitor() = default;
  [[nodiscard]] virtual DeserializeResult<void> visit_null();
  [[nodiscard]] virtual DeserializeResult<void> visit_string(std::string value);
  [[nodiscard]] virtual DeserializeResult<void> visit_u64(std::uint64_t value);
  [[nodiscard]] virtual DeserializeResult<void> visit_i64(std::int64_t value);
  [[nodiscard]] virtual DeserializeResult<void> visit_f64(double value);
  [[nodiscard]] virtual DeserializeResult<void> visit_bool(bool value);
  [[nodiscard]] virtual DeserializeResult<void> visit_datetime(common::DateTime value);
  [[nodiscard]] virtual DeserializeResult<void> visit_facet(Facet value);
  [[nodiscard]] virtual DeserializeResult<void> visit_bytes(std::vector<std::uint8_t> value);
  [[nodiscard]] virtual DeserializeResult<void> visit_ip_address(common::Ipv6Addr value);
  [[nodiscard]] virtual DeserializeResult<void> visit_pre_tokenized_string(PreTokenizedString value);
  [[nodiscard]] virtual DeserializeResult<void> visit_array(ElementAccess& access);
  [[nodiscard]] virtual DeserializeResult<void> visit_object(ObjectAccess& access);
};

/// Decodes one value and reports it to a visitor.
class ValueDeserializer {
 public:
  virtual ~ValueDeserializer() = default;
  /// Reads the value's payload and calls the visitor method of its type;
  /// returns the decoding error or the visitor's.
  [[nodiscard]] virtual DeserializeResult<void> deserialize_any(ValueVisitor& visitor) = 0;
};

/// Decodes the field values of one document.
class DocumentDeserializer {
 public:
  virtual ~DocumentDeserializer() = default;
  /// The announced number of field values.
  [[nodiscard]] virtual std::size_t size_hint() const = 0;
  /// The next (field, value), none after the announced count.
  [[nodiscard]] virtual DeserializeResult<std::optional<std::pair<Field, OwnedValue>>> next_field() = 0;
};

}  // namespace sarvik
