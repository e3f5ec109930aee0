/*
 * Builds the transducer package's error values and renders them as text. Each named constructor
 * sets the kind and copies in the details its message needs, and to_string picks the message by
 * kind. Io errors wrap a common::IoError and pass its text and debug form through unchanged. Every
 * other kind becomes an IoError of kind Other that carries its message when an I/O error is
 * required.
 */
#include "sarvik/fst/error.hpp"

#include <string_view>

#include "corvel/utf8.hpp"
#include "sarvik/common/binary_serializable.hpp"

namespace sarvik::fst {
namespace {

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

// The key bytes are copied, so the error outlives the caller's buffer.
FstError FstError::duplicate_key(std::span<const std::uint8_t> key) {
  FstError e(FstErrorKind::DuplicateKey);
  e.key_.assign(key.begin(), key.end());
  return e;
}

// The offending key goes into key_, the same field a duplicate-key error uses, and the earlier key
// goes into previous_.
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

common::IoError FstError::to_io_error() const {
  if (kind_ == FstErrorKind::Io) return io_;
  return common::IoError::custom(common::IoErrorKind::Other, to_string());
}

// Io errors show the wrapped error's debug form, such as "Io(Kind(StorageFull))"; the other kinds
// wrap their message in "Fst(...)".
std::string FstError::debug_string() const {
  if (kind_ == FstErrorKind::Io) return "Io(" + io_.debug_string() + ")";
  return "Fst(" + to_string() + ")";
}

// Valid UTF-8 is shown as text; other bytes become decimal values in brackets, so the key {0xFF,
// 0x00} renders as "[255, 0]".
std::string format_bytes(std::span<const std::uint8_t> bytes) {
  if (corvel::is_valid_utf8(bytes)) return std::string(bytes.begin(), bytes.end());
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(bytes[i]);
  }
  out += "]";
  return out;
}

}  // namespace sarvik::fst
