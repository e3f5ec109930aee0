/*
 * Reads and writes the JSON form of field options. Each reader hands read_record a table of Member
 * entries. read_record accepts either a map keyed by member name or a positional array, and it
 * fills absent members from their defaults or fails for required ones. Writers build one object
 * per options type, with keys in a fixed order. The two enumerations are written and read by name
 * through name tables indexed by the enum value. Numeric and bytes options pass through
 * intermediate structs, so an absent fieldnorms can default to the indexed flag.
 */
#include "sarvik/schema/field_options_json.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sarvik {
namespace {

using corvel::json::Error;
using corvel::json::OrderedValue;

// Each name's position must equal the underlying value of its enum, because both directions cast
// between table index and enum.
constexpr std::array<std::string_view, 3> kRecordNames = {"basic", "freq", "position"};
constexpr std::array<std::string_view, 4> kPrecisionNames = {"seconds", "milliseconds", "microseconds",
                                                             "nanoseconds"};

/// One member of a record: how its value is read, and what an absent value
/// becomes (no default: the member is required).
template <class R>
struct Member {
  std::string_view key;
  // Writes the parsed value into the record. It returns nullopt on success or an error that stops
  // the whole record.
  std::function<std::optional<Error>(const JsonContent&, R&)> read;
  // Left empty (null) when the member is required in both the map and the positional form.
  std::function<void(R&)> absent_default;
  /// Whether the positional form may leave the value off (taking the default).
  bool positional_default = true;
};

// The member tables of the readers below are never destroyed: a reader's
// reload runs on a detached thread and may parse a schema while the process
// is already running its exit handlers.
template <class R>
std::expected<R, Error> read_record(const JsonContent& content, std::string_view name, std::string_view length_text,
                                    const std::vector<Member<R>>& members) {
  // The record starts value-initialized, so a member that is never read or defaulted keeps its
  // zero value.
  R record{};
  if (content.kind == JsonContent::Kind::Object) {
    // Marks which members appeared, so duplicates can be caught and absent members defaulted
    // afterwards.
    std::vector<bool> seen(members.size(), false);
    for (const auto& [key, value] : content.members) {
      std::size_t i = 0;
      while (i < members.size() && members[i].key != key) {
        ++i;
      }
      if (i == members.size()) {
        continue;  // not a member of this record: ignored
      }
      // A key that appears twice fails, even when both values are equal.
      if (seen[i]) {
        return std::unexpected(corvel::json::duplicate_field(key));
      }
      seen[i] = true;
      if (auto failure = members[i].read(value, record)) {
        return std::unexpected(std::move(*failure));
      }
    }
    // Runs only after every key has been read. The first required member that is missing, in table
    // order, produces a missing_field error.
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (seen[i]) {
        continue;
      }
      if (!members[i].absent_default) {
        return std::unexpected(corvel::json::missing_field(members[i].key));
      }
      members[i].absent_default(record);
    }
    return record;
  }
  if (content.kind == JsonContent::Kind::Array) {
    const auto& elements = content.elements;
    // Element i feeds member i. A short array works only if each trailing member has a default
    // that allows the positional form. For example, ["freq"] read as TextFieldIndexing gives
    // record freq, fieldnorms true and tokenizer "default".
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i < elements.size()) {
        if (auto failure = members[i].read(elements[i], record)) {
          return std::unexpected(std::move(*failure));
        }
      } else if (members[i].absent_default && members[i].positional_default) {
        members[i].absent_default(record);
      } else {
        // Reports the index of the first member that could not be filled.
        return std::unexpected(corvel::json::invalid_length(i, length_text));
      }
    }
    // Surplus elements are rejected only after every member is filled. For example, five elements
    // for a four-member record give invalid_length(5, "4 elements in sequence").
    if (elements.size() > members.size()) {
      const std::string expected = members.size() == 1 ? std::string("1 element in sequence")
                                                        : std::to_string(members.size()) + " elements in sequence";
      return std::unexpected(corvel::json::invalid_length(elements.size(), expected));
    }
    return record;
  }
  // A scalar can be neither a map nor an array, so it matches neither form.
  return std::unexpected(invalid_type(content, "struct " + std::string(name)));
}

// Accepts only a JSON boolean. The string "true" and the number 1 are type errors.
std::optional<Error> read_flag(const JsonContent& content, bool& out) {
  if (content.kind != JsonContent::Kind::Scalar || !content.scalar.is_boolean()) {
    return invalid_type(content, "a boolean");
  }
  out = content.scalar.get<bool>();
  return std::nullopt;
}

// An explicit null clears the value. An absent key instead goes through the member's absent
// default.
std::optional<Error> read_optional_flag(const JsonContent& content, std::optional<bool>& out) {
  if (content.kind == JsonContent::Kind::Scalar && content.scalar.is_null()) {
    out.reset();
    return std::nullopt;
  }
  bool flag = false;
  if (auto failure = read_flag(content, flag)) {
    return failure;
  }
  out = flag;
  return std::nullopt;
}

std::optional<Error> read_tokenizer_name(const JsonContent& content, TokenizerName& out) {
  if (content.kind != JsonContent::Kind::Scalar || !content.scalar.is_string()) {
    return invalid_type(content, "a string");
  }
  out = content.scalar.get<std::string>();
  return std::nullopt;
}

bool is_null(const JsonContent& content) {
  return content.kind == JsonContent::Kind::Scalar && content.scalar.is_null();
}

// Null means the field has no indexing. Any other value must parse as a full TextFieldIndexing.
std::optional<Error> read_optional_indexing(const JsonContent& content, std::optional<TextFieldIndexing>& out) {
  if (is_null(content)) {
    out.reset();
    return std::nullopt;
  }
  auto indexing = read_text_field_indexing(content);
  if (!indexing) {
    return indexing.error();
  }
  out = std::move(*indexing);
  return std::nullopt;
}

std::optional<Error> read_fast(const JsonContent& content, FastFieldTextOptions& out) {
  auto fast = read_fast_field_text_options(content);
  if (!fast) {
    return fast.error();
  }
  out = std::move(*fast);
  return std::nullopt;
}

/// A required flag member.
template <class R>
Member<R> flag(std::string_view key, bool R::*member) {
  // The null default makes the flag required in both the map and the positional form.
  return {key, [member](const JsonContent& c, R& r) { return read_flag(c, r.*member); }, nullptr};
}

/// A flag member that is false when absent.
template <class R>
Member<R> flag_or_false(std::string_view key, bool R::*member) {
  // The default also applies when a positional array stops before this flag.
  return {key, [member](const JsonContent& c, R& r) { return read_flag(c, r.*member); },
          [member](R& r) { r.*member = false; }};
}

// Intermediate forms that keep an absent "fieldnorms" apart from a given one.
struct NumericOptionsDeser {
  bool indexed = false;
  std::optional<bool> fieldnorms;
  bool fast = false;
  bool stored = false;
  bool coerce = false;
};

struct BytesOptionsDeser {
  bool indexed = false;
  std::optional<bool> fieldnorms;
  bool fast = false;
  bool stored = false;
};

template <class R>
Member<R> optional_fieldnorms() {
  return {"fieldnorms", [](const JsonContent& c, R& r) { return read_optional_flag(c, r.fieldnorms); },
          [](R& r) { r.fieldnorms.reset(); }};
}

OrderedValue object() { return OrderedValue::object(); }

}  // namespace

std::string_view index_record_option_name(IndexRecordOption option) {
  // Casts the enum to a table index. This is the inverse of read_index_record_option.
  return kRecordNames[static_cast<std::size_t>(option)];
}

std::string_view date_time_precision_name(common::DateTimePrecision precision) {
  return kPrecisionNames[static_cast<std::size_t>(precision)];
}

// ---- writers ----

OrderedValue to_json(const TextFieldIndexing& value) {
  OrderedValue out = object();
  // Record is written by name, fieldnorms and tokenizer as they are. read_text_field_indexing
  // reads all three back from these keys.
  out["record"] = std::string(index_record_option_name(value.record));
  out["fieldnorms"] = value.fieldnorms;
  out["tokenizer"] = value.tokenizer;
  return out;
}

OrderedValue to_json(const FastFieldTextOptions& value) {
  // A plain on/off setting is written as a bare boolean. Otherwise the object form
  // {"with_tokenizer": name} is written, which read_fast_field_text_options also accepts.
  if (const auto flag = value.as_flag()) {
    return OrderedValue(*flag);
  }
  OrderedValue out = object();
  out["with_tokenizer"] = std::string(*value.tokenizer_name());
  return out;
}

OrderedValue to_json(const TextOptions& value) {
  OrderedValue out = object();
  // Absent indexing is left out. The reader's absent default turns that back into no indexing.
  if (value.indexing) {
    out["indexing"] = to_json(*value.indexing);
  }
  out["stored"] = value.stored;
  out["fast"] = to_json(value.fast);
  // coerce is written only when true, because the reader defaults an absent coerce to false.
  if (value.coerce) {
    out["coerce"] = true;
  }
  return out;
}

OrderedValue to_json(const NumericOptions& value) {
  OrderedValue out = object();
  out["indexed"] = value.indexed;
  out["fieldnorms"] = value.fieldnorms;
  out["fast"] = value.fast;
  out["stored"] = value.stored;
  if (value.coerce) {
    out["coerce"] = true;
  }
  return out;
}

OrderedValue to_json(const DateOptions& value) {
  OrderedValue out = object();
  out["indexed"] = value.indexed;
  out["fieldnorms"] = value.fieldnorms;
  out["fast"] = value.fast;
  out["stored"] = value.stored;
  out["precision"] = std::string(date_time_precision_name(value.precision));
  return out;
}

OrderedValue to_json(const FacetOptions& value) {
  OrderedValue out = object();
  out["stored"] = value.stored;
  return out;
}

OrderedValue to_json(const BytesOptions& value) {
  OrderedValue out = object();
  out["indexed"] = value.indexed;
  out["fieldnorms"] = value.fieldnorms;
  out["fast"] = value.fast;
  out["stored"] = value.stored;
  return out;
}

OrderedValue to_json(const JsonObjectOptions& value) {
  OrderedValue out = object();
  out["stored"] = value.stored;
  // Written as null instead of being left out. read_optional_indexing reads null back as no
  // indexing.
  out["indexing"] = value.indexing ? to_json(*value.indexing) : OrderedValue(nullptr);
  out["fast"] = to_json(value.fast);
  out["expand_dots_enabled"] = value.expand_dots_enabled;
  return out;
}

OrderedValue to_json(const IpAddrOptions& value) {
  OrderedValue out = object();
  out["fast"] = value.fast;
  out["stored"] = value.stored;
  out["indexed"] = value.indexed;
  out["fieldnorms"] = value.fieldnorms;
  return out;
}

// ---- readers ----

std::expected<std::size_t, Error> read_named_value(const JsonContent& content,
                                                   std::span<const std::string_view> names) {
  std::string name;
  const JsonContent* unit = nullptr;
  if (content.kind == JsonContent::Kind::Scalar && content.scalar.is_string()) {
    name = content.scalar.get<std::string>();
  } else if (content.kind == JsonContent::Kind::Object) {
    // A map with zero keys or with two keys is rejected before any name is looked up.
    if (content.members.size() != 1) {
      return std::unexpected(Error{"invalid value: map, expected map with a single key"});
    }
    name = content.members.front().first;
    unit = &content.members.front().second;
  } else {
    return std::unexpected(invalid_type(content, "string or map"));
  }
  std::size_t index = 0;
  while (index < names.size() && names[index] != name) {
    ++index;
  }
  // The error lists every accepted name, e.g. "unknown variant `pos`, expected one of `basic`,
  // `freq`, `position`".
  if (index == names.size()) {
    std::string message = "unknown variant `" + name + "`, expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      message += (i == 0 ? "`" : ", `") + std::string(names[i]) + "`";
    }
    return std::unexpected(Error{std::move(message)});
  }
  // The map's value must carry no data. For example, {"freq": 1} fails as a type error.
  if (unit != nullptr && !is_null(*unit) &&
      !(unit->kind == JsonContent::Kind::Object && unit->members.empty())) {
    return std::unexpected(invalid_type(*unit, "unit"));
  }
  return index;
}

std::expected<IndexRecordOption, Error> read_index_record_option(const JsonContent& content) {
  const auto index = read_named_value(content, kRecordNames);
  if (!index) {
    return std::unexpected(index.error());
  }
  return static_cast<IndexRecordOption>(*index);
}

std::expected<common::DateTimePrecision, Error> read_date_time_precision(const JsonContent& content) {
  const auto index = read_named_value(content, kPrecisionNames);
  if (!index) {
    return std::unexpected(index.error());
  }
  return static_cast<common::DateTimePrecision>(*index);
}

std::expected<TextFieldIndexing, Error> read_text_field_indexing(const JsonContent& content) {
  using R = TextFieldIndexing;
  // Absent record, fieldnorms and tokenizer become Basic, true and "default", so an empty object
  // yields complete indexing settings.
  static const auto& members = *new const std::vector<Member<R>>{
      {"record",
       [](const JsonContent& c, R& r) -> std::optional<Error> {
         auto record = read_index_record_option(c);
         if (!record) {
           return record.error();
         }
         r.record = *record;
         return std::nullopt;
       },
       [](R& r) { r.record = IndexRecordOption::Basic; }},
      {"fieldnorms", [](const JsonContent& c, R& r) { return read_flag(c, r.fieldnorms); },
       [](R& r) { r.fieldnorms = true; }},
      {"tokenizer", [](const JsonContent& c, R& r) { return read_tokenizer_name(c, r.tokenizer); },
       [](R& r) { r.tokenizer = "default"; }},
  };
  return read_record(content, "TextFieldIndexing", "struct TextFieldIndexing with 3 elements", members);
}

std::expected<FastFieldTextOptions, Error> read_fast_field_text_options(const JsonContent& content) {
  // Accepts either a bare boolean or an object whose with_tokenizer holds a string. Other keys in
  // the object are ignored.
  if (content.kind == JsonContent::Kind::Scalar && content.scalar.is_boolean()) {
    return FastFieldTextOptions::is_enabled(content.scalar.get<bool>());
  }
  if (content.kind == JsonContent::Kind::Object) {
    const std::string* name = nullptr;
    bool valid = true;
    for (const auto& [key, value] : content.members) {
      if (key != "with_tokenizer") {
        continue;
      }
      // A second with_tokenizer key, or a value that is not a string, rules out the object form.
      if (name != nullptr || value.kind != JsonContent::Kind::Scalar || !value.scalar.is_string()) {
        valid = false;
        break;
      }
      name = value.scalar.get_ptr<const std::string*>();
    }
    // An object with no with_tokenizer key falls through to the generic error below.
    if (valid && name != nullptr) {
      return FastFieldTextOptions::enabled_with_tokenizer(*name);
    }
  }
  return std::unexpected(Error{"data did not match any variant of untagged enum FastFieldTextOptions"});
}

std::expected<TextOptions, Error> read_text_options(const JsonContent& content) {
  using R = TextOptions;
  // Every member may be absent. Indexing then becomes none, stored and coerce become false, and
  // fast is default-constructed.
  static const auto& members = *new const std::vector<Member<R>>{
      {"indexing", [](const JsonContent& c, R& r) { return read_optional_indexing(c, r.indexing); },
       [](R& r) { r.indexing.reset(); }},
      flag_or_false("stored", &R::stored),
      {"fast", [](const JsonContent& c, R& r) { return read_fast(c, r.fast); }, [](R& r) { r.fast = {}; }},
      flag_or_false("coerce", &R::coerce),
  };
  return read_record(content, "TextOptions", "struct TextOptions with 4 elements", members);
}

std::expected<NumericOptions, Error> read_numeric_options(const JsonContent& content) {
  using R = NumericOptionsDeser;
  // indexed and stored are required. fast and coerce default to false.
  static const auto& members = *new const std::vector<Member<R>>{
      flag("indexed", &R::indexed),
      optional_fieldnorms<R>(),
      flag_or_false("fast", &R::fast),
      flag("stored", &R::stored),
      flag_or_false("coerce", &R::coerce),
  };
  const auto r = read_record(content, "NumericOptionsDeser", "struct NumericOptionsDeser with 5 elements", members);
  if (!r) {
    return std::unexpected(r.error());
  }
  // An absent or null fieldnorms takes the value of indexed. For example, {"indexed": true,
  // "stored": false} gives fieldnorms true.
  return NumericOptions{r->indexed, r->fieldnorms.value_or(r->indexed), r->fast, r->stored, r->coerce};
}

std::expected<DateOptions, Error> read_date_options(const JsonContent& content) {
  using R = DateOptions;
  // Unlike numeric options, fieldnorms is required here. An absent precision becomes seconds.
  static const auto& members = *new const std::vector<Member<R>>{
      flag("indexed", &R::indexed),
      flag("fieldnorms", &R::fieldnorms),
      flag_or_false("fast", &R::fast),
      flag("stored", &R::stored),
      {"precision",
       [](const JsonContent& c, R& r) -> std::optional<Error> {
         auto precision = read_date_time_precision(c);
         if (!precision) {
           return precision.error();
         }
         r.precision = *precision;
         return std::nullopt;
       },
       [](R& r) { r.precision = common::DateTimePrecision::Seconds; }},
  };
  return read_record(content, "DateOptions", "struct DateOptions with 5 elements", members);
}

std::expected<FacetOptions, Error> read_facet_options(const JsonContent& content) {
  using R = FacetOptions;
  // The only member, stored, is required, so {} fails with missing_field.
  static const auto& members = *new const std::vector<Member<R>>{flag("stored", &R::stored)};
  return read_record(content, "FacetOptions", "struct FacetOptions with 1 element", members);
}

std::expected<BytesOptions, Error> read_bytes_options(const JsonContent& content) {
  using R = BytesOptionsDeser;
  static const auto& members = *new const std::vector<Member<R>>{
      flag("indexed", &R::indexed),
      optional_fieldnorms<R>(),
      flag("fast", &R::fast),
      flag("stored", &R::stored),
  };
  const auto r = read_record(content, "BytesOptionsDeser", "struct BytesOptionsDeser with 4 elements", members);
  if (!r) {
    return std::unexpected(r.error());
  }
  // Same fieldnorms rule as numeric options, but here fast is required as well.
  return BytesOptions{r->indexed, r->fieldnorms.value_or(r->indexed), r->fast, r->stored};
}

std::expected<JsonObjectOptions, Error> read_json_object_options(const JsonContent& content) {
  using R = JsonObjectOptions;
  // In map form indexing may be absent, but a positional array must supply it. For example, [true]
  // fails at index 1 and does not default indexing. stored and fast are required in both forms.
  static const auto& members = *new const std::vector<Member<R>>{
      flag("stored", &R::stored),
      {"indexing", [](const JsonContent& c, R& r) { return read_optional_indexing(c, r.indexing); },
       [](R& r) { r.indexing.reset(); }, /*positional_default=*/false},
      {"fast", [](const JsonContent& c, R& r) { return read_fast(c, r.fast); }, nullptr},
      flag_or_false("expand_dots_enabled", &R::expand_dots_enabled),
  };
  return read_record(content, "JsonObjectOptions", "struct JsonObjectOptions with 4 elements", members);
}

std::expected<IpAddrOptions, Error> read_ip_addr_options(const JsonContent& content) {
  using R = IpAddrOptions;
  // All four flags are required, and positional arrays use the order fast, stored, indexed,
  // fieldnorms.
  static const auto& members = *new const std::vector<Member<R>>{
      flag("fast", &R::fast),
      flag("stored", &R::stored),
      flag("indexed", &R::indexed),
      flag("fieldnorms", &R::fieldnorms),
  };
  return read_record(content, "IpAddrOptions", "struct IpAddrOptions with 4 elements", members);
}

}  // namespace sarvik
