#pragma once
// `OwnedValue`: one field value of a document, a self-contained tree of typed
// values, and its mapping from JSON.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvel/json.hpp"
#include "sarvik/common/datetime.hpp"
#include "sarvik/common/ip_addr.hpp"
#include "sarvik/core/deserialize_error.hpp"
#include "sarvik/schema/document/value.hpp"
#include "sarvik/schema/facet.hpp"
#include "sarvik/tokenizer/pre_tokenized.hpp"

namespace sarvik {

class ValueDeserializer;

/// The entries of an Object: unique keys kept in ascending byte order.
class ObjectMap {
 public:
  using Entry = std::pair<std::string, OwnedValue>;

  ObjectMap() = default;

  /// Inserts or replaces the value of `key` (a repeated key: the later value wins).
  void insert(std::string key, OwnedValue value);
  /// The value of `key`, or null.
  [[nodiscard]] const OwnedValue* get(std::string_view key) const;
  // Defined below `OwnedValue`: an entry needs the complete value type.
  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] bool empty() const;
  void reserve(std::size_t n);
  /// The entries in ascending key order.
  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }

  friend bool operator==(const ObjectMap&, const ObjectMap&);

 private:
  std::vector<Entry> entries_;
};

/// One value; owns its whole subtree. Variants in declaration order.
class OwnedValue {
 public:
  enum class Kind : std::uint8_t { Null, Str, PreTokStr, U64, I64, F64, Bool, Date, Facet, Bytes, Array, Object, IpAddr };
  struct NullValue {
    friend bool operator==(NullValue, NullValue) = default;
  };
  using Bytes = std::vector<std::uint8_t>;
  using Array = std::vector<OwnedValue>;
  /// Alternatives in `Kind` order.
  using Variant = std::variant<NullValue, std::string, PreTokenizedString, std::uint64_t, std::int64_t, double, bool,
                               common::DateTime, Facet, Bytes, Array, ObjectMap, common::Ipv6Addr>;

  /// Null.
  OwnedValue() = default;

  [[nodiscard]] static OwnedValue null() { return OwnedValue(); }
  /// Str holding a copy of the text; no date detection.
  [[nodiscard]] static OwnedValue from(std::string_view text) { return OwnedValue(std::string(text)); }
  [[nodiscard]] static OwnedValue from(std::string text) { return OwnedValue(std::move(text)); }
  [[nodiscard]] static OwnedValue from(const char* text) { return OwnedValue(std::string(text)); }
  [[nodiscard]] static OwnedValue from_pre_tokenized(PreTokenizedString value) { return OwnedValue(std::move(value)); }
  [[nodiscard]] static OwnedValue from_u64(std::uint64_t value) { return OwnedValue(value); }
  [[nodiscard]] static OwnedValue from_i64(std::int64_t value) { return OwnedValue(value); }
  [[nodiscard]] static OwnedValue from_f64(double value) { return OwnedValue(value); }
  [[nodiscard]] static OwnedValue from_bool(bool value) { return OwnedValue(value); }
  [[nodiscard]] static OwnedValue from_date(common::DateTime value) { return OwnedValue(value); }
  [[nodiscard]] static OwnedValue from_facet(Facet value) { return OwnedValue(std::move(value)); }
  [[nodiscard]] static OwnedValue from_bytes(Bytes value) { return OwnedValue(std::move(value)); }
  [[nodiscard]] static OwnedValue from_array(Array value) { return OwnedValue(std::move(value)); }
  [[nodiscard]] static OwnedValue from_object(ObjectMap value) { return OwnedValue(std::move(value)); }
  [[nodiscard]] static OwnedValue from_ip_addr(common::Ipv6Addr value) { return OwnedValue(value); }

  /// The JSON mapping; never fails:
  /// - null -> Null, true/false -> Bool;
  /// - a non-negative integer -> I64 up to 2^63 - 1, else U64; a negative integer -> I64;
  ///   any other number -> F64;
  /// - a string starting with an ASCII digit that parses as an RFC 3339
  ///   date-time with offset (inside the 64-bit nanosecond range) -> Date in
  ///   UTC, full precision; every other string -> Str unchanged;
  /// - an array -> Array; an object -> Object (ordered by key bytes).
  [[nodiscard]] static OwnedValue from_json(const corvel::json::Value& value);
  /// An Object with each member converted by the JSON mapping.
  [[nodiscard]] static OwnedValue from_json_object(const corvel::json::Value::object_t& object);

  /// Builds a value from a decoder through the value visitor: each leaf becomes
  /// the variant of its kind; arrays and objects are read whole (a repeated
  /// object key keeps the later value). The decoder's first error is returned
  /// and nothing partial escapes.
  [[nodiscard]] static std::expected<OwnedValue, DeserializeError> deserialize(ValueDeserializer& deserializer);

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(value_.index()); }
  /// The payload if this is the variant holding a T, else null.
  template <class T>
  [[nodiscard]] const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  [[nodiscard]] const Variant& variant() const { return value_; }

  /// The borrowed view of the value (see `ReferenceValue`).
  [[nodiscard]] ReferenceValue as_value() const;

  /// Structural equality; floats compare as numbers (NaN differs from itself).
  friend bool operator==(const OwnedValue&, const OwnedValue&);

 private:
  template <class T>
  explicit OwnedValue(T value) : value_(std::move(value)) {}

  Variant value_;
};

/// The kind's name, "Null", "Str", ... "IpAddr".
[[nodiscard]] std::string_view owned_value_kind_name(OwnedValue::Kind kind);

inline std::size_t ObjectMap::size() const { return entries_.size(); }
inline bool ObjectMap::empty() const { return entries_.empty(); }
inline void ObjectMap::reserve(std::size_t n) { entries_.reserve(n); }

inline const OwnedValue* ArrayIter::next() { return pos_ < size_ ? begin_ + pos_++ : nullptr; }

inline std::optional<std::pair<std::string_view, const OwnedValue*>> ObjectMapIter::next() {
  if (pos_ >= size_) {
    return std::nullopt;
  }
  const Entry& entry = begin_[pos_++];
  return std::pair<std::string_view, const OwnedValue*>(entry.first, &entry.second);
}

}  // namespace sarvik
