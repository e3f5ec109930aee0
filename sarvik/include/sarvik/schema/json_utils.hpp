#pragma once
// The helpers that address JSON content from outside a document: user-path
// splitting, fast-field column names and the query-side term builders.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sarvik/schema/json_term_writer.hpp"
#include "sarvik/schema/term.hpp"
#include "sarvik/tokenizer/text_analyzer.hpp"

namespace sarvik {

namespace json_utils {

/// Splits a user-written path at unescaped '.': "a\\.b.c" -> ["a.b", "c"],
/// "a..b" -> ["a", "", "b"], "" -> [""]. A '\' takes the next character
/// literally and is dropped (a trailing one too).
[[nodiscard]] std::vector<std::string> split_json_path(std::string_view json_path);

/// The fast-field column name of a JSON path: the field name (never split at
/// dots), then each segment of `split_json_path(json_path)`, all joined by
/// 0x01 (with expand-dots, dots inside the segments become 0x01 too).
[[nodiscard]] std::string encode_column_name(std::string_view field_name, std::string_view json_path,
                                             bool expand_dots_enabled);

/// Ends the writer's path with 0x00 and 's', runs `analyzer` over `text` and
/// gives one (token position, term) per token, the term being the prefix
/// followed by the token text. A text without tokens gives an empty list.
[[nodiscard]] std::vector<std::pair<std::size_t, Term>> set_string_and_get_terms(JsonTermWriter& writer,
                                                                                 std::string_view text,
                                                                                 TextAnalyzer& analyzer);

/// The JSON term of the first reading of `phrase` that succeeds: an RFC 3339
/// date-time with offset (UTC, whole seconds, 'd'; a date outside the 64-bit
/// nanosecond range is no date), a decimal i64 ('i'), a decimal u64 ('u'), a
/// float ('f'), then exactly "true" or "false" ('o'). None when none succeeds.
[[nodiscard]] std::optional<Term> convert_to_fast_value_and_get_term(JsonTermWriter& writer,
                                                                     std::string_view phrase);

}  // namespace json_utils

}  // namespace sarvik
