/*
 * Combines text field options. FastFieldTextOptions holds either a plain on/off flag or an enabled
 * state that names a tokenizer. The | operators merge two option sets, with the left side winning
 * wherever only one choice can be kept.
 */
#include "sarvik/schema/text_options.hpp"

namespace sarvik {

bool FastFieldTextOptions::is_fast() const {
  const bool* flag = std::get_if<bool>(&value_);
  // Only a stored false flag means not fast; a tokenizer entry counts as enabled.
  return flag == nullptr || *flag;
}

std::optional<std::string_view> FastFieldTextOptions::tokenizer_name() const {
  if (const auto* named = std::get_if<EnabledWithTokenizer>(&value_)) {
    return std::string_view(named->with_tokenizer);
  }
  return std::nullopt;
}

std::optional<bool> FastFieldTextOptions::as_flag() const {
  if (const bool* flag = std::get_if<bool>(&value_)) {
    return *flag;
  }
  return std::nullopt;
}

FastFieldTextOptions FastFieldTextOptions::operator|(const FastFieldTextOptions& other) const {
  // A named tokenizer takes precedence over any flag, the left one first; two flags combine by OR.
  if (std::holds_alternative<EnabledWithTokenizer>(value_)) {
    return *this;
  }
  if (std::holds_alternative<EnabledWithTokenizer>(other.value_)) {
    return other;
  }
  return is_enabled(std::get<bool>(value_) || std::get<bool>(other.value_));
}

TextOptions TextOptions::operator|(const TextOptions& other) const {
  TextOptions out;
  out.indexing = indexing ? indexing : other.indexing;
  out.stored = stored || other.stored;
  out.fast = fast | other.fast;
  out.coerce = coerce || other.coerce;
  return out;
}

}  // namespace sarvik
