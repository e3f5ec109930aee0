#include "sarvik/tokenizer/simple_tokenizer.hpp"

#include <array>

#include <unicode/uchar.h>

#include "corvel/utf8.hpp"

namespace sarvik {
namespace {

constexpr std::array<bool, 128> make_ascii_table() {
  std::array<bool, 128> table{};
  for (int c = 0; c < 128; ++c) {
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  return table;
}
constexpr std::array<bool, 128> kAsciiAlphanumeric = make_ascii_table();

/// The character at `pos`: whether it is a token character, and its byte length.
struct Class {
  bool alphanumeric;
  std::size_t length;
};

inline Class classify(std::string_view text, std::size_t pos) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    return {kAsciiAlphanumeric[b], 1};
  }
  const corvel::Utf8Char c = corvel::decode_utf8(text, pos);
  // A byte that starts no character is a separator of its own.
  return c.valid ? Class{is_alphanumeric(c.code_point), c.length} : Class{false, 1};
}

}  // namespace

bool is_alphanumeric(char32_t code_point) {
  if (code_point < 0x80) {
    return kAsciiAlphanumeric[code_point];
  }
  const auto c = static_cast<UChar32>(code_point);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) {
    return true;
  }
  const auto category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool SimpleTokenStream::advance() {
  token_->text.clear();
  token_->position += 1;  // wraps from the reset value to 0
  // Work on locals so the scan keeps its state in registers.
  const std::string_view text = text_;
  const std::size_t size = text.size();
  std::size_t cursor = cursor_;
  while (cursor < size) {
    const auto b = static_cast<unsigned char>(text[cursor]);
    if (b < 0x80) {
      if (kAsciiAlphanumeric[b]) {
        break;
      }
      ++cursor;
      continue;
    }
    const Class c = classify(text, cursor);
    if (c.alphanumeric) {
      break;
    }
    cursor += c.length;
  }
  if (cursor >= size) {
    cursor_ = cursor;
    return false;
  }
  const std::size_t start = cursor;
  std::size_t end = size;
  while (cursor < size) {
    const auto b = static_cast<unsigned char>(text[cursor]);
    if (b < 0x80) {
      ++cursor;
      if (!kAsciiAlphanumeric[b]) {
        end = cursor - 1;  // the separator that ended the token is consumed too
        break;
      }
      continue;
    }
    const Class c = classify(text, cursor);
    cursor += c.length;
    if (!c.alphanumeric) {
      end = cursor - c.length;
      break;
    }
  }
  cursor_ = cursor;
  token_->offset_from = start;
  token_->offset_to = end;
  token_->text.assign(text.data() + start, end - start);
  return true;
}

}  // namespace sarvik
