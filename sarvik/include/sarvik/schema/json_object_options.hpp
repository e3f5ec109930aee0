#pragma once
// `JsonObjectOptions`: the options of JSON object fields.

#include <optional>

#include "sarvik/schema/text_options.hpp"

namespace sarvik {

/// Options of JSON object fields.
struct JsonObjectOptions {
  bool stored = false;
  /// How text leaves are indexed; none: the field is not indexed.
  std::optional<TextFieldIndexing> indexing;
  FastFieldTextOptions fast;
  /// When set, a dot inside an object key separates path segments.
  bool expand_dots_enabled = false;

  [[nodiscard]] bool is_stored() const { return stored; }
  [[nodiscard]] bool is_fast() const { return fast.is_fast(); }
  [[nodiscard]] const std::optional<TextFieldIndexing>& get_text_indexing_options() const { return indexing; }
  [[nodiscard]] std::optional<std::string_view> get_fast_field_tokenizer_name() const { return fast.tokenizer_name(); }
  [[nodiscard]] bool is_expand_dots_enabled() const { return expand_dots_enabled; }

  friend bool operator==(const JsonObjectOptions&, const JsonObjectOptions&) = default;
};

}  // namespace sarvik
