/*
 * Creates, parses, prints and hashes the 16-byte UUIDs that name segments. Parsing accepts four
 * text forms and reads their hex digits through one shared reader. Errors are reported as a byte
 * offset into the whole input, so braces or a prefix count toward the offset. Printing builds the
 * 32-digit lowercase form first; the hyphenated, short and debug forms are all cut from it.
 */
#include "sarvik/index/segment_id.hpp"

#include <cstring>
#include <random>

namespace sarvik {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

/// Widths of the five groups of the hyphenated form.
constexpr std::array<std::size_t, 5> kGroupLengths{8, 4, 4, 4, 12};
constexpr std::size_t kSimpleLen = 32;
constexpr std::size_t kHyphenatedLen = 36;
constexpr std::string_view kUrnPrefix = "urn:uuid:";

// Maps one hex digit in either case to 0..15; -1 marks any other character, which callers report
// as invalid.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// The character starting at byte `index` of `text` (a whole UTF-8 sequence
/// when the byte leads one), for messages.
std::string_view char_at(std::string_view text, std::size_t index) {
  const auto lead = static_cast<unsigned char>(text[index]);
  std::size_t len = 1;
  // The lead byte alone sets the length, with no check of the bytes that follow. substr clamps at
  // the end of the text, so a truncated sequence yields fewer bytes.
  if (lead >= 0xF0) {
    len = 4;
  } else if (lead >= 0xE0) {
    len = 3;
  } else if (lead >= 0xC0) {
    len = 2;
  }
  return text.substr(index, len);
}

std::string bad_char(std::string_view whole, std::size_t index) {
  return "invalid character in UUID: found `" + std::string(char_at(whole, index)) + "` at byte " +
         std::to_string(index);
}

/// Reads the 32 hex digits of `whole[body_start, body_start + body_len)`; a
/// hyphenated body must carry one '-' between each two groups.
std::expected<SegmentId::Bytes, std::string> read_digits(std::string_view whole, std::size_t body_start,
                                                         std::size_t body_len, bool hyphenated) {
  SegmentId::Bytes bytes{};
  std::size_t digit = 0;
  // Hyphens sit at body offsets 8, 13, 18 and 23: each one moves next_hyphen past one '-' and the
  // next group's width. After the last group it moves to 36, past the end of the body.
  std::size_t next_hyphen = kGroupLengths[0];
  std::size_t group = 0;
  for (std::size_t i = 0; i < body_len; ++i) {
    const std::size_t at = body_start + i;
    const char c = whole[at];
    if (hyphenated && i == next_hyphen) {
      if (c != '-') return std::unexpected(bad_char(whole, at));
      ++group;
      next_hyphen += 1 + kGroupLengths[group];
      continue;
    }
    const int v = hex_value(c);
    if (v < 0) return std::unexpected(bad_char(whole, at));
    // An even digit fills the high nibble of its byte and an odd digit the low one, so "a5" gives
    // 0xA5.
    bytes[digit / 2] = static_cast<std::uint8_t>(bytes[digit / 2] | (digit % 2 == 0 ? v << 4 : v));
    ++digit;
  }
  return bytes;
}

}  // namespace

SegmentId SegmentId::generate_random() {
  // std::random_device draws from the kernel's generator: fresh ids in every
  // process and thread with no seeding to get wrong.
  std::random_device device;
  Bytes bytes{};
  // Each draw fills four bytes in native byte order, so the 16 bytes take four draws.
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t word = device();
    std::memcpy(bytes.data() + i, &word, 4);
  }
  // Keeps the low nibble of byte 6 and sets its high nibble to 4. Byte 8 keeps its low six bits
  // and gets 10 as its top two bits.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return SegmentId(bytes);
}

std::expected<SegmentId, std::string> SegmentId::from_uuid_string(std::string_view text) {
  std::expected<Bytes, std::string> bytes;
  // The length alone picks the form: 32 is bare digits, 36 is hyphenated, 38 is braced and 45 is
  // "urn:uuid:" plus 36. A 38-byte text that doesn't start with '{' falls through to the length
  // error.
  if (text.size() == kSimpleLen) {
    bytes = read_digits(text, 0, kSimpleLen, false);
  } else if (text.size() == kHyphenatedLen) {
    bytes = read_digits(text, 0, kHyphenatedLen, true);
  } else if (text.size() == kHyphenatedLen + 2 && text.front() == '{') {
    // A missing closing brace is reported at the last byte, before any digit is read.
    if (text.back() != '}') return std::unexpected(bad_char(text, text.size() - 1));
    bytes = read_digits(text, 1, kHyphenatedLen, true);
  } else if (text.size() == kHyphenatedLen + kUrnPrefix.size() && text.starts_with(kUrnPrefix)) {
    bytes = read_digits(text, kUrnPrefix.size(), kHyphenatedLen, true);
  } else {
    return std::unexpected(
        "invalid UUID length: expected 32 hex digits, or 36 characters hyphenated, braced or after "
        "`urn:uuid:`, found " +
        std::to_string(text.size()) + " bytes");
  }
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return SegmentId(*bytes);
}

std::string SegmentId::uuid_string() const {
  std::string out;
  // Two lowercase digits per byte, high nibble first, so 0x0F prints as "0f".
  out.reserve(kSimpleLen);
  for (const std::uint8_t b : bytes_) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0x0F];
  }
  return out;
}

std::string SegmentId::hyphenated_string() const {
  const std::string simple = uuid_string();
  std::string out;
  out.reserve(kHyphenatedLen);
  std::size_t at = 0;
  for (std::size_t group = 0; group < kGroupLengths.size(); ++group) {
    if (group > 0) out += '-';
    out.append(simple, at, kGroupLengths[group]);
    at += kGroupLengths[group];
  }
  return out;
}

// The first 8 digits, which are also the first group of the hyphenated form.
std::string SegmentId::short_uuid_string() const { return uuid_string().substr(0, 8); }

std::string SegmentId::to_string() const { return "Seg(\"" + short_uuid_string() + "\")"; }

std::size_t SegmentIdHash::operator()(const SegmentId& id) const {
  // The keys are drawn once per process on the first call, so hashes differ between processes and
  // must not be stored.
  static const std::array<std::uint64_t, 2> keys = [] {
    std::random_device device;
    return std::array<std::uint64_t, 2>{(std::uint64_t{device()} << 32) | device(),
                                        (std::uint64_t{device()} << 32) | device()};
  }();
  // splitmix64's finalizer over each keyed half.
  const auto mix = [](std::uint64_t x) {
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
  };
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
  // Splits the id into two 8-byte halves read in native byte order. Each half is keyed and mixed
  // on its own before the two are combined.
  std::memcpy(&hi, id.uuid_bytes().data(), 8);
  std::memcpy(&lo, id.uuid_bytes().data() + 8, 8);
  return static_cast<std::size_t>(mix(hi ^ keys[0]) ^ mix(lo ^ keys[1] ^ 0x9e3779b97f4a7c15ULL) * 3);
}

std::string segment_ids_debug(std::span<const SegmentId> ids) {
  // Prints each id's debug string in a comma-separated list; no ids gives "[]".
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += ids[i].debug_string();
  }
  out += ']';
  return out;
}

}  // namespace sarvik
