#pragma once
// `FieldType`: the kind of a field together with the options of that kind.

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

#include "sarvik/schema/json_object_options.hpp"
#include "sarvik/schema/numeric_options.hpp"
#include "sarvik/schema/text_options.hpp"
#include "sarvik/schema/type.hpp"

namespace sarvik {

/// The kind of a field together with the options record of that kind.
class FieldType {
 public:
  /// The ten kinds, numbered in this order.
  enum class Kind : std::uint8_t { Str, U64, I64, F64, Bool, Date, Facet, Bytes, JsonObject, IpAddr };
  /// The JSON tags of the kinds, indexed by kind number.
  static constexpr std::array<std::string_view, 10> kTags = {"text", "u64",   "i64",         "f64",    "bool",
                                                             "date", "facet", "bytes", "json_object", "ip_addr"};

  [[nodiscard]] static FieldType str(TextOptions options) { return FieldType(Kind::Str, std::move(options)); }
  [[nodiscard]] static FieldType u64(NumericOptions options) { return FieldType(Kind::U64, options); }
  [[nodiscard]] static FieldType i64(NumericOptions options) { return FieldType(Kind::I64, options); }
  [[nodiscard]] static FieldType f64(NumericOptions options) { return FieldType(Kind::F64, options); }
  [[nodiscard]] static FieldType boolean(NumericOptions options) { return FieldType(Kind::Bool, options); }
  [[nodiscard]] static FieldType date(DateOptions options) { return FieldType(Kind::Date, options); }
  [[nodiscard]] static FieldType facet(FacetOptions options) { return FieldType(Kind::Facet, options); }
  [[nodiscard]] static FieldType bytes(BytesOptions options) { return FieldType(Kind::Bytes, options); }
  [[nodiscard]] static FieldType json_object(JsonObjectOptions options) {
    return FieldType(Kind::JsonObject, std::move(options));
  }
  [[nodiscard]] static FieldType ip_addr(IpAddrOptions options) { return FieldType(Kind::IpAddr, options); }

  [[nodiscard]] Kind kind() const { return kind_; }
  /// The kind's JSON tag ("text", "u64", …).
  [[nodiscard]] std::string_view tag() const { return kTags[static_cast<std::size_t>(kind_)]; }
  /// The value type that terms of the field carry.
  [[nodiscard]] Type value_type() const;

  // The options record; null when the field is of another kind. The numeric
  // options serve the u64, i64, f64 and bool kinds.
  [[nodiscard]] const TextOptions* as_text() const { return std::get_if<TextOptions>(&options_); }
  [[nodiscard]] const NumericOptions* as_numeric() const { return std::get_if<NumericOptions>(&options_); }
  [[nodiscard]] const DateOptions* as_date() const { return std::get_if<DateOptions>(&options_); }
  [[nodiscard]] const FacetOptions* as_facet() const { return std::get_if<FacetOptions>(&options_); }
  [[nodiscard]] const BytesOptions* as_bytes() const { return std::get_if<BytesOptions>(&options_); }
  [[nodiscard]] const JsonObjectOptions* as_json_object() const { return std::get_if<JsonObjectOptions>(&options_); }
  [[nodiscard]] const IpAddrOptions* as_ip_addr() const { return std::get_if<IpAddrOptions>(&options_); }

  /// The indexing options of a text or JSON field; none when not indexed or of
  /// another kind.
  [[nodiscard]] const TextFieldIndexing* get_index_record_options() const;

  friend bool operator==(const FieldType&, const FieldType&) = default;

 private:
  using Options = std::variant<TextOptions, NumericOptions, DateOptions, FacetOptions, BytesOptions,
                               JsonObjectOptions, IpAddrOptions>;
  FieldType(Kind kind, Options options) : kind_(kind), options_(std::move(options)) {}

  Kind kind_;
  Options options_;
};

}  // namespace sarvik
