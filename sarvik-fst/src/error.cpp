#include "sarvik/fst/error.hpp"

#include <string_view>

namespace sarvik::fst {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::span<const std::uint8_t> s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint8_t b = s[i];
    std::size_t n = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 1;
    } else if (b == 0xE0) {
      n = 2;
      lo = 0xA0;
    } else if (b == 0xED) {
      n = 2;
      hi = 0x9F;
    } else if (b >= 0xE1 && b <= 0xEF) {
      n = 2;
    } else if (b == 0xF0) {
      n = 3;
      lo = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
      n = 3;
    } else if (b == 0xF4) {
      n = 3;
      hi = 0x8F;
    } else {
      return false;
    }
    if (s.size() - i <= n) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t k = 2; k <= n; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    }
    i += n + 1;
  }
  return true;
}

constexpr std::string_view kFormatText =
    "Error opening FST: An unknown error occurred. This usually means you're trying\n"
    "to read data that isn't actually an encoded FST.";

// The advice after the version error's first sentence; the sentence and the
// advice together take four lines.
constexpr std::string_view kVersionAdvice =
    " The data is either not an FST\n"
    "or was written by another version of the transducer package. Change the\n"
    "version of the transducer package you use to read it, or generate the FST\n"
    "again.";

}  // namespace

FstError FstError::version(std::uint64_t expected, std::uint64_t got) {
  FstError e(FstErrorKind::Version);
  e.expected_ = expected;
  e.got_ = got;
  return e;
}

FstError FstError::format() { return FstError(FstErrorKind::Format); }

FstError FstError::duplicate_key(std::span<const std::uint8_t> key) {
  FstError e(FstErrorKind::DuplicateKey);
  e.key_.assign(key.begin(), key.end());
  return e;
}

FstError FstError::out_of_order(std::span<const std::uint8_t> previous, std::span<const std::uint8_t> got) {
  FstError e(FstErrorKind::OutOfOrder);
  e.previous_.assign(previous.begin(), previous.end());
  e.key_.assign(got.begin(), got.end());
  return e;
}

FstError FstError::io(common::IoError error) {
  FstError e(FstErrorKind::Io);
  e.io_ = std::move(error);
  return e;
}

std::string FstError::to_string() const {
  switch (kind_) {
    case FstErrorKind::Version:
      return "Error opening FST: expected API version " + std::to_string(expected_) + ", got API version " +
             std::to_string(got_) + "." + std::string(kVersionAdvice);
    case FstErrorKind::Format:
      return std::string(kFormatText);
    case FstErrorKind::DuplicateKey:
      return "Error inserting duplicate key: " + format_bytes(key_) + ".";
    case FstErrorKind::OutOfOrder:
      return "Error inserting out-of-order key: " + format_bytes(key_) + ". (Previous key was " +
             format_bytes(previous_) + ".) Keys must be\ninserted in lexicographic order.";
    case FstErrorKind::Io:
      return io_.to_string();
  }
  return {};
}

std::string FstError::debug_string() const {
  if (kind_ == FstErrorKind::Io) return "Io(" + io_.debug_string() + ")";
  return "Fst(" + to_string() + ")";
}

std::string format_bytes(std::span<const std::uint8_t> bytes) {
  if (is_utf8(bytes)) return std::string(bytes.begin(), bytes.end());
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(bytes[i]);
  }
  out += "]";
  return out;
}

}  // namespace sarvik::fst
