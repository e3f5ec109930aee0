#pragma once
// Typed argument records of tool calls: a record is described once as a list of
// named fields, and a "tools/call" arguments value is decoded into it by key (a
// JSON object) or by position (a JSON array), with the reader messages the
// clients see ("missing field `x`", "invalid type: …, expected a string", …).
//
// Failure texts carry no position and name null "null".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "corvel/json.hpp"

namespace mcp::args {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

/// What JSON values a field accepts.
enum class FieldKind {
  Text,              ///< a string
  OptionalText,      ///< a string, or null (absent)
  Flag,              ///< a boolean
  Count,             ///< an integer 0..2^64-1 ("usize" in messages)
  OptionalCount,     ///< a Count, or null (absent)
  TextList,          ///< an array of strings ("a sequence" in messages)
  OptionalTextList,  ///< a TextList, or null (absent)
};

/// A decoded field: monostate stands for an absent optional value.
using FieldValue =
    std::variant<std::monostate, std::string, bool, std::uint64_t, std::vector<std::string>>;

/// One field of a record. A field with a default takes it when its key is
/// missing or an array ends before it; a field without one fails then
/// ("missing field `{name}`" / "invalid length …"), except that an optional
/// field whose key is missing from an object is simply absent.
struct FieldSpec {
  std::string name;
  FieldKind kind = FieldKind::Text;
  std::optional<FieldValue> default_value;
};

/// Decodes one value of the given kind (the type rules of a field).
[[nodiscard]] std::expected<FieldValue, std::string> decode_value(const corvel::json::Value& value,
                                                                  FieldKind kind);

/// Decodes an arguments value into one FieldValue per field, in field order.
/// Object: members in ascending key order, the first failing member wins,
/// unknown keys are ignored, then defaults / "missing field `{name}`".
/// Array: element i into field i; a short array takes trailing defaults or fails
/// with "invalid length {i}, expected struct {record} with {n} element(s)"; a long
/// one fails with "invalid length {len}, expected fewer elements in array" after its
/// first elements decoded. Anything else: "invalid type: {kind}, expected struct {record}".
[[nodiscard]] std::expected<std::vector<FieldValue>, std::string> decode_fields(
    const corvel::json::Value& value, std::string_view record, std::span<const FieldSpec> fields);

/// A record type R described by its fields, each bound to a member of R.
/// Build it once (e.g. as a function-local static) and call decode per call.
template <class R>
class Record {
 public:
  explicit Record(std::string name) : name_(std::move(name)) {}

  /// Required text.
  Record& text(std::string name, std::string R::*member) {
    return add(std::move(name), FieldKind::Text, std::nullopt, member);
  }
  /// Text with a default.
  Record& text(std::string name, std::string R::*member, std::string fallback) {
    return add(std::move(name), FieldKind::Text, FieldValue{std::move(fallback)}, member);
  }
  /// Optional text; `defaulted_in_array` lets a short array leave it absent
  /// instead of failing with "invalid length".
  Record& optional_text(std::string name, std::optional<std::string> R::*member,
                        bool defaulted_in_array = false) {
    return add(std::move(name), FieldKind::OptionalText, absent_default(defaulted_in_array),
               member);
  }
  /// Flag with a default.
  Record& flag(std::string name, bool R::*member, bool fallback) {
    return add(std::move(name), FieldKind::Flag, FieldValue{fallback}, member);
  }
  /// Count with a default.
  Record& count(std::string name, std::uint64_t R::*member, std::uint64_t fallback) {
    return add(std::move(name), FieldKind::Count, FieldValue{fallback}, member);
  }
  /// Optional count, absent when missing or null.
  Record& optional_count(std::string name, std::optional<std::uint64_t> R::*member,
                         bool defaulted_in_array = false) {
    return add(std::move(name), FieldKind::OptionalCount, absent_default(defaulted_in_array),
               member);
  }
  /// Required list of texts.
  Record& text_list(std::string name, std::vector<std::string> R::*member) {
    return add(std::move(name), FieldKind::TextList, std::nullopt, member);
  }
  /// Optional list of texts, absent when missing or null.
  Record& optional_text_list(std::string name,
                             std::optional<std::vector<std::string>> R::*member,
                             bool defaulted_in_array = false) {
    return add(std::move(name), FieldKind::OptionalTextList, absent_default(defaulted_in_array),
               member);
  }

  /// The record decoded from an arguments value, or the decoder's message.
  [[nodiscard]] std::expected<R, std::string> decode(const corvel::json::Value& value) const {
    auto decoded = decode_fields(value, name_, specs_);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    R record{};
    for (std::size_t i = 0; i < setters_.size(); ++i) setters_[i](record, std::move((*decoded)[i]));
    return record;
  }

  [[nodiscard]] std::span<const FieldSpec> fields() const { return specs_; }

 private:
  using Setter = std::function<void(R&, FieldValue&&)>;

  static std::optional<FieldValue> absent_default(bool defaulted) {
    return defaulted ? std::optional<FieldValue>{FieldValue{}} : std::nullopt;
  }

  template <class M>
  Record& add(std::string name, FieldKind kind, std::optional<FieldValue> fallback, M R::*member) {
    specs_.push_back(FieldSpec{std::move(name), kind, std::move(fallback)});
    setters_.push_back([member](R& record, FieldValue&& value) {
      if constexpr (IsOptional<M>::value) {
        using T = typename M::value_type;
        if (auto* held = std::get_if<T>(&value)) record.*member = std::move(*held);
        else record.*member = std::nullopt;
      } else {
        record.*member = std::get<M>(std::move(value));
      }
    });
    return *this;
  }

  std::string name_;
  std::vector<FieldSpec> specs_;
  std::vector<Setter> setters_;
};

}  // namespace mcp::args
