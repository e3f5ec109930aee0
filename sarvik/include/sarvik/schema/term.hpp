#pragma once
// `Term`: a field and a typed value as one byte string, and `ValueBytes`, its view.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sarvik/common/datetime.hpp"
#include "sarvik/common/ip_addr.hpp"
#include "sarvik/common/json_path.hpp"
#include "sarvik/schema/facet.hpp"
#include "sarvik/core/field.hpp"
#include "sarvik/schema/type.hpp"

namespace sarvik {

/// Ends the JSON path inside a JSON term; the value's type code follows.
inline constexpr std::uint8_t JSON_PATH_END = 0x00;

/// A view of a term from its type code on: the code byte, then the value bytes.
class ValueBytes {
 public:
  explicit ValueBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  /// The type of the code byte. An empty view or an invalid code is a broken
  /// invariant: the process stops with "The term has an invalid type code".
  [[nodiscard]] Type typ() const;
  /// The value bytes after the code.
  [[nodiscard]] std::span<const std::uint8_t> value_bytes() const { return bytes_.subspan(1); }
  /// The code and the value bytes.
  [[nodiscard]] std::span<const std::uint8_t> as_serialized() const { return bytes_; }

  // Typed readings; none when the type differs or the value has the wrong size.
  [[nodiscard]] std::optional<std::string_view> as_str() const;
  [[nodiscard]] std::optional<std::uint64_t> as_u64() const;
  [[nodiscard]] std::optional<std::int64_t> as_i64() const;
  [[nodiscard]] std::optional<double> as_f64() const;
  [[nodiscard]] std::optional<bool> as_bool() const;
  [[nodiscard]] std::optional<common::DateTime> as_date() const;
  [[nodiscard]] std::optional<std::string_view> as_facet() const;
  [[nodiscard]] std::optional<std::span<const std::uint8_t>> as_bytes() const;
  [[nodiscard]] std::optional<common::Ipv6Addr> as_ip_addr() const;
  /// For a JSON term: the path bytes (segments joined by 0x01) and a view of the
  /// code and value after the 0x00 that ends the path; none when not a JSON term
  /// or no 0x00 follows the code.
  [[nodiscard]] std::optional<std::pair<std::span<const std::uint8_t>, ValueBytes>> as_json() const;

  /// For a JSON term, the type of the value after the path; none when this is not
  /// a JSON term, no 0x00 ends a path, or nothing follows that 0x00.
  [[nodiscard]] std::optional<Type> json_path_type() const;

  /// The value's debug text, "type=U64, 7"; none when a JSON path is not UTF-8
  /// (the formatting fails).
  [[nodiscard]] std::optional<std::string> debug_value_bytes() const;

 private:
  std::span<const std::uint8_t> bytes_;
};

/// The unit of the inverted index: a field and a typed value as one byte string.
///
/// Layout (value bytes are big-endian, so byte order is value order):
///   offset 0, 4 bytes   field id, u32 big-endian
///   offset 4, 1 byte    value type code (`Type`)
///   offset 5, rest      value bytes, encoded by type
class Term {
 public:
  /// The header: field id and type code.
  static constexpr std::size_t kHeaderLen = 5;

  /// Header only (field 0, type code byte 0), with room for `value_capacity` bytes.
  [[nodiscard]] static Term with_capacity(std::size_t value_capacity);
  /// A term over bytes that already hold a header and value (as stored); none
  /// when there are fewer bytes than the header.
  [[nodiscard]] static std::optional<Term> wrap(std::vector<std::uint8_t> bytes);

  [[nodiscard]] static Term from_field_u64(Field field, std::uint64_t value);
  [[nodiscard]] static Term from_field_i64(Field field, std::int64_t value);
  [[nodiscard]] static Term from_field_f64(Field field, double value);
  [[nodiscard]] static Term from_field_bool(Field field, bool value);
  /// Truncated toward zero to whole seconds.
  [[nodiscard]] static Term from_field_date(Field field, common::DateTime value);
  [[nodiscard]] static Term from_field_ip_addr(Field field, const common::Ipv6Addr& value);
  [[nodiscard]] static Term from_field_text(Field field, std::string_view text);
  [[nodiscard]] static Term from_field_bytes(Field field, std::span<const std::uint8_t> bytes);
  [[nodiscard]] static Term from_facet(Field field, const Facet& facet);

  /// Cuts the term back to its header and writes `field` and `type`.
  void clear_with_field_and_type(Type type, Field field);

  // Each setter cuts the term back to its header (field and type kept) and
  // appends the value in its encoding.
  void set_u64(std::uint64_t value);
  void set_i64(std::int64_t value);
  /// The nanosecond count as `set_i64`, without truncation.
  void set_date(common::DateTime value);
  void set_f64(double value);
  void set_bool(bool value);
  void set_ip_addr(const common::Ipv6Addr& value);
  void set_bytes(std::span<const std::uint8_t> bytes);
  void set_text(std::string_view text);

  /// Appends raw bytes after the current value (JSON paths and typed tails).
  void append_bytes(std::span<const std::uint8_t> bytes);
  void append_bytes(std::string_view bytes);
  /// Keeps only the first `len` value bytes (no effect when the value is shorter).
  void truncate_value_bytes(std::size_t len);

  [[nodiscard]] Field field() const;
  /// The type of byte 4; stops the process for an invalid code.
  [[nodiscard]] Type typ() const { return value().typ(); }
  /// The code byte and value bytes.
  [[nodiscard]] ValueBytes value() const { return ValueBytes(std::span(bytes_).subspan(4)); }
  /// The value bytes (from offset 5): the key of the term in a term dictionary.
  [[nodiscard]] std::span<const std::uint8_t> serialized_value_bytes() const {
    return std::span(bytes_).subspan(kHeaderLen);
  }
  /// The whole byte string.
  [[nodiscard]] std::span<const std::uint8_t> serialized_term() const { return bytes_; }
  [[nodiscard]] std::size_t len() const { return bytes_.size(); }
  /// True when the term has no value bytes.
  [[nodiscard]] bool is_empty() const { return bytes_.size() == kHeaderLen; }

  /// "Term(field=0, type=U64, 7)"; none when the formatting fails (a JSON path
  /// that is not UTF-8).
  [[nodiscard]] std::optional<std::string> debug_text() const;

  friend bool operator==(const Term&, const Term&) = default;
  friend auto operator<=>(const Term&, const Term&) = default;

 private:
  explicit Term(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  /// A fixed-size term: header and `value_len` value bytes, nothing more reserved.
  [[nodiscard]] static Term with_type_and_field(Type type, Field field, std::size_t value_len);
  void set_fast_value(std::uint64_t encoded);

  std::vector<std::uint8_t> bytes_;
};

}  // namespace sarvik
