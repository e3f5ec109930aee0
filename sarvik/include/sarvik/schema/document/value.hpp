#pragma once
// The read-only view of a document value: what the indexer, the fast-field
// writer and the document encoder walk. A view borrows from the value it was
// taken from and is valid while that value lives; only fixed-size payloads
// (numbers, flags, dates, addresses) are copied.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "sarvik/common/datetime.hpp"
#include "sarvik/schema/facet.hpp"
#include "sarvik/common/ip_addr.hpp"
#include "sarvik/tokenizer/pre_tokenized.hpp"

namespace sarvik {

class OwnedValue;

/// The kinds of leaf, in declaration order.
enum class LeafKind : std::uint8_t { Null, Str, U64, I64, F64, Date, Facet, Bytes, IpAddr, Bool, PreTokStr };

/// A single value seen through a view: its kind and a borrowed payload.
class ReferenceValueLeaf {
 public:
  /// Alternatives in `LeafKind` order.
  using Payload = std::variant<std::monostate, std::string_view, std::uint64_t, std::int64_t, double,
                               common::DateTime, const Facet*, std::span<const std::uint8_t>, common::Ipv6Addr, bool,
                               const PreTokenizedString*>;

  explicit ReferenceValueLeaf(Payload payload) : payload_(payload) {}

  [[nodiscard]] LeafKind kind() const { return static_cast<LeafKind>(payload_.index()); }
  [[nodiscard]] const Payload& payload() const { return payload_; }

  // Typed readings; none (or null) for a leaf of another kind.
  [[nodiscard]] std::optional<std::string_view> as_str() const;
  [[nodiscard]] std::optional<std::uint64_t> as_u64() const;
  [[nodiscard]] std::optional<std::int64_t> as_i64() const;
  [[nodiscard]] std::optional<double> as_f64() const;
  [[nodiscard]] std::optional<bool> as_bool() const;
  [[nodiscard]] std::optional<common::DateTime> as_date() const;
  [[nodiscard]] const Facet* as_facet() const;
  [[nodiscard]] std::optional<std::span<const std::uint8_t>> as_bytes() const;
  [[nodiscard]] std::optional<common::Ipv6Addr> as_ip_addr() const;
  [[nodiscard]] const PreTokenizedString* as_pre_tokenized_text() const;

 private:
  Payload payload_;
};

/// The elements of an Array, front to back.
class ArrayIter {
 public:
  ArrayIter(const OwnedValue* begin, std::size_t size) : begin_(begin), size_(size) {}

  /// The next element, or null at the end.
  [[nodiscard]] const OwnedValue* next();
  /// Elements not yet returned by `next`.
  [[nodiscard]] std::size_t remaining() const { return size_ - pos_; }

 private:
  const OwnedValue* begin_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

/// The entries of an Object in ascending key order.
class ObjectMapIter {
 public:
  using Entry = std::pair<std::string, OwnedValue>;
  ObjectMapIter(const Entry* begin, std::size_t size) : begin_(begin), size_(size) {}

  /// The next (key, value), or none at the end.
  [[nodiscard]] std::optional<std::pair<std::string_view, const OwnedValue*>> next();
  /// Entries not yet returned by `next`.
  [[nodiscard]] std::size_t remaining() const { return size_ - pos_; }

 private:
  const Entry* begin_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

/// The borrowed view `as_value` returns: a leaf, an array or an object.
class ReferenceValue {
 public:
  enum class Shape : std::uint8_t { Leaf, Array, Object };

  explicit ReferenceValue(ReferenceValueLeaf leaf) : view_(leaf) {}
  explicit ReferenceValue(ArrayIter array) : view_(array) {}
  explicit ReferenceValue(ObjectMapIter object) : view_(object) {}

  [[nodiscard]] Shape shape() const { return static_cast<Shape>(view_.index()); }
  /// The leaf, or null for an array or object.
  [[nodiscard]] const ReferenceValueLeaf* as_leaf() const { return std::get_if<ReferenceValueLeaf>(&view_); }
  /// A fresh iterator over the array's elements, or none.
  [[nodiscard]] std::optional<ArrayIter> as_array() const;
  /// A fresh iterator over the object's entries, or none.
  [[nodiscard]] std::optional<ObjectMapIter> as_object() const;

  /// The text of a Str leaf; none for every other value, pre-tokenized text included.
  [[nodiscard]] std::optional<std::string_view> as_str() const;

 private:
  std::variant<ReferenceValueLeaf, ArrayIter, ObjectMapIter> view_;
};

}  // namespace sarvik
