/*
 * Frames messages over the byte streams, in two ways: lenient Content-Length frames and
 * newline-ended lines. Both readers pull UTF-8 text lines from a BufferedReader, so a line that is
 * not UTF-8 fails the read. Both writers build the whole frame or line first and then write and
 * flush it.
 */
#include "mcp/framing.hpp"

#include <algorithm>
#include <cctype>

#include "corvel/text.hpp"

namespace mcp {

// An optional "+" is followed by digits only, so "+42" gives 42, while "", "+" and "-1" fail.
// After an overflow the scan goes on, so a later bad digit is reported instead of the overflow.
std::expected<std::uint64_t, std::string> parse_decimal_u64(std::string_view text) {
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::unexpected("invalid digit found in string");
  std::uint64_t value = 0;
  bool overflow = false;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Overflow is detected before it happens: value * 10 + digit would exceed UINT64_MAX exactly
    // when value > (UINT64_MAX - digit) / 10.
    if (value > (UINT64_MAX - digit) / 10) overflow = true;
    if (!overflow) value = value * 10 + digit;
  }
  if (overflow) return std::unexpected("number too large to fit in target type");
  return value;
}

namespace {

bool is_content_length(std::string_view name) {
  static constexpr std::string_view kName = "content-length";
  // kName is lowercase and each character of the name is lowered before comparing. ranges::equal
  // also requires equal lengths.
  return std::ranges::equal(name, kName, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

}  // namespace

std::expected<std::optional<std::string>, IoError> read_lenient_frame(BufferedReader& reader) {
  std::string line;
  for (;;) {
    // One header block: lines up to one that is blank after trimming.
    std::uint64_t content_length = 0;
    for (;;) {
      line.clear();
      auto n = reader.read_text_line(line);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return std::nullopt;  // end of input: a clean end, even mid-block
      const std::string_view trimmed = corvel::trim_whitespace(line);
      if (trimmed.empty()) break;
      const auto colon = trimmed.find(':');
      // A line without a colon is skipped, not treated as an error.
      if (colon == std::string_view::npos) continue;  // not a header
      const std::string_view name = corvel::trim_whitespace(trimmed.substr(0, colon));
      if (!is_content_length(name)) continue;
      // A later content-length replaces an earlier one, unusable or not.
      content_length = parse_decimal_u64(corvel::trim_whitespace(trimmed.substr(colon + 1))).value_or(0);
    }
    // "Content-Length: 0", "Content-Length: abc" or a block with no such header is skipped, and
    // the next header block is read.
    if (content_length == 0) continue;  // nothing announced: drop the block

    std::string body;
    // If the input ends before `content_length` bytes have arrived, read_exact fails with "early
    // eof", and that failure ends the read.
    auto read = reader.read_exact(body, content_length);
    if (!read) return std::unexpected(read.error());
    return body;
  }
}

std::expected<void, IoError> write_frame(FdWriter& writer, std::string_view body) {
  // One system write for the header and the body together.
  std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  frame.append(body);
  if (auto r = writer.write_all(frame); !r) return r;
  return writer.flush();
}

// Blank and whitespace-only lines are skipped. The line is returned trimmed, or nullopt at the end
// of input.
std::expected<std::optional<std::string>, IoError> read_nonblank_line(BufferedReader& reader) {
  std::string line;
  for (;;) {
    line.clear();
    auto n = reader.read_text_line(line);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::nullopt;
    const std::string_view trimmed = corvel::trim_whitespace(line);
    if (!trimmed.empty()) return std::string(trimmed);
  }
}

std::expected<void, IoError> write_line(FdWriter& writer, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  if (auto r = writer.write_all(line); !r) return r;
  return writer.flush();
}

}  // namespace mcp
