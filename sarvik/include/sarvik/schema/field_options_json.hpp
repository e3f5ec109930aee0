#pragma once
// The JSON forms of the field options records. Writers emit keys in the
// records' declared order (as "meta.json" keeps them); readers work on buffered
// values (a field entry sets its options aside until it knows the kind) and
// report the JSON reader's messages, unpositioned:
//   unknown keys are ignored; a listed key given twice fails with
//   "duplicate field `k`"; absent keys take their defaults, and the first absent
//   required key fails with "missing field `k`"; a value of the wrong type fails
//   with "invalid type: {found}, expected {what}"; a record may also be given as
//   an array of its values in declared order ("invalid length …" when short of
//   a required value or too long).

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

#include "corvel/json.hpp"
#include "sarvik/common/datetime.hpp"
#include "sarvik/schema/index_record_option.hpp"
#include "sarvik/schema/json_content.hpp"
#include "sarvik/schema/json_object_options.hpp"
#include "sarvik/schema/numeric_options.hpp"
#include "sarvik/schema/text_options.hpp"

namespace sarvik {

/// "basic", "freq", "position".
[[nodiscard]] std::string_view index_record_option_name(IndexRecordOption option);
/// "seconds", "milliseconds", "microseconds", "nanoseconds".
[[nodiscard]] std::string_view date_time_precision_name(common::DateTimePrecision precision);

[[nodiscard]] corvel::json::OrderedValue to_json(const TextFieldIndexing& value);
/// The JSON literal true or false, or {"with_tokenizer": name}.
[[nodiscard]] corvel::json::OrderedValue to_json(const FastFieldTextOptions& value);
/// "indexing" (left out when none), "stored", "fast", "coerce" (only when true).
[[nodiscard]] corvel::json::OrderedValue to_json(const TextOptions& value);
/// "indexed", "fieldnorms", "fast", "stored", "coerce" (only when true).
[[nodiscard]] corvel::json::OrderedValue to_json(const NumericOptions& value);
/// "indexed", "fieldnorms", "fast", "stored", "precision".
[[nodiscard]] corvel::json::OrderedValue to_json(const DateOptions& value);
/// "stored".
[[nodiscard]] corvel::json::OrderedValue to_json(const FacetOptions& value);
/// "indexed", "fieldnorms", "fast", "stored".
[[nodiscard]] corvel::json::OrderedValue to_json(const BytesOptions& value);
/// "stored", "indexing" (null when none), "fast", "expand_dots_enabled".
[[nodiscard]] corvel::json::OrderedValue to_json(const JsonObjectOptions& value);
/// "fast", "stored", "indexed", "fieldnorms".
[[nodiscard]] corvel::json::OrderedValue to_json(const IpAddrOptions& value);

/// A named value: a string holding one of `names`, or a one-key object naming it
/// whose value is null or {}. Answers the name's index.
[[nodiscard]] std::expected<std::size_t, corvel::json::Error> read_named_value(const JsonContent& content,
                                                                          std::span<const std::string_view> names);

[[nodiscard]] std::expected<IndexRecordOption, corvel::json::Error> read_index_record_option(const JsonContent& content);
[[nodiscard]] std::expected<common::DateTimePrecision, corvel::json::Error> read_date_time_precision(
    const JsonContent& content);
[[nodiscard]] std::expected<TextFieldIndexing, corvel::json::Error> read_text_field_indexing(const JsonContent& content);
/// Fails with "data did not match any variant of untagged enum FastFieldTextOptions".
[[nodiscard]] std::expected<FastFieldTextOptions, corvel::json::Error> read_fast_field_text_options(
    const JsonContent& content);
[[nodiscard]] std::expected<TextOptions, corvel::json::Error> read_text_options(const JsonContent& content);
/// An absent or null "fieldnorms" takes the value of "indexed".
[[nodiscard]] std::expected<NumericOptions, corvel::json::Error> read_numeric_options(const JsonContent& content);
[[nodiscard]] std::expected<DateOptions, corvel::json::Error> read_date_options(const JsonContent& content);
[[nodiscard]] std::expected<FacetOptions, corvel::json::Error> read_facet_options(const JsonContent& content);
/// An absent or null "fieldnorms" takes the value of "indexed".
[[nodiscard]] std::expected<BytesOptions, corvel::json::Error> read_bytes_options(const JsonContent& content);
[[nodiscard]] std::expected<JsonObjectOptions, corvel::json::Error> read_json_object_options(const JsonContent& content);
[[nodiscard]] std::expected<IpAddrOptions, corvel::json::Error> read_ip_addr_options(const JsonContent& content);

}  // namespace sarvik
