#pragma once
// The options of text fields: how they are indexed and stored.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sarvik/schema/index_record_option.hpp"

namespace sarvik {

/// The name of an analyzer in the analyzer registry. Not checked against the
/// registry when set or read; a component that looks it up reports a miss.
using TokenizerName = std::string;

/// How a text or JSON field is indexed.
struct TextFieldIndexing {
  IndexRecordOption record = IndexRecordOption::Basic;
  bool fieldnorms = true;
  TokenizerName tokenizer = "default";

  friend bool operator==(const TextFieldIndexing&, const TextFieldIndexing&) = default;
};

/// The fast-field option of text and JSON fields: a plain flag, or a column whose
/// values first pass through a named analyzer. The default is the plain flag false.
class FastFieldTextOptions {
 public:
  struct EnabledWithTokenizer {
    TokenizerName with_tokenizer;
    friend bool operator==(const EnabledWithTokenizer&, const EnabledWithTokenizer&) = default;
  };

  FastFieldTextOptions() = default;
  [[nodiscard]] static FastFieldTextOptions is_enabled(bool enabled) { return FastFieldTextOptions(enabled); }
  [[nodiscard]] static FastFieldTextOptions enabled_with_tokenizer(TokenizerName name) {
    return FastFieldTextOptions(EnabledWithTokenizer{std::move(name)});
  }

  /// Whether the field has a column: any form other than the plain flag false.
  [[nodiscard]] bool is_fast() const;
  /// The analyzer the column's values pass through, when one is named.
  [[nodiscard]] std::optional<std::string_view> tokenizer_name() const;
  /// The plain flag, when this is one.
  [[nodiscard]] std::optional<bool> as_flag() const;

  /// Combination: a left side naming an analyzer wins; else a right side naming
  /// one; else the plain flag that is true when either is.
  [[nodiscard]] FastFieldTextOptions operator|(const FastFieldTextOptions& other) const;

  friend bool operator==(const FastFieldTextOptions&, const FastFieldTextOptions&) = default;

 private:
  explicit FastFieldTextOptions(std::variant<bool, EnabledWithTokenizer> value) : value_(std::move(value)) {}
  std::variant<bool, EnabledWithTokenizer> value_ = false;
};

/// Options of a text field.
struct TextOptions {
  /// None: the field is not indexed.
  std::optional<TextFieldIndexing> indexing;
  bool stored = false;
  FastFieldTextOptions fast;
  /// Carried, combined and saved; nothing reads it.
  bool coerce = false;

  [[nodiscard]] bool is_stored() const { return stored; }
  [[nodiscard]] bool is_fast() const { return fast.is_fast(); }
  [[nodiscard]] const std::optional<TextFieldIndexing>& get_indexing_options() const { return indexing; }
  [[nodiscard]] std::optional<std::string_view> get_fast_field_tokenizer_name() const { return fast.tokenizer_name(); }

  /// Combination: the left indexing options when present, else the right ones;
  /// stored and coerce when either sets them; the fast options combined.
  [[nodiscard]] TextOptions operator|(const TextOptions& other) const;

  friend bool operator==(const TextOptions&, const TextOptions&) = default;
};

/// Indexed with "default", recording frequencies and positions, with field norms.
inline const TextOptions FULL_TEXT{
    TextFieldIndexing{IndexRecordOption::WithFreqsAndPositions, true, "default"}, false, {}, false};
/// The stored flag alone.
inline const TextOptions STORE_VALUE{std::nullopt, true, {}, false};

}  // namespace sarvik
