#pragma once
// The two stdio framings of the JSON-RPC messages, over the readers and
// writers of stdio.hpp:
//   Content-Length framing:  "Content-Length: {n}\r\n\r\n" then n body bytes
//   line framing:            one message of compact JSON per line, LF-ended
// This file holds the lenient Content-Length reader of the git and search
// servers, the frame and line writers every server uses, and the line reader
// of the line framing.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/io_error.hpp"
#include "mcp/stdio.hpp"

namespace mcp {

/// Reads an unsigned decimal number: an optional leading '+', then one or more
/// ASCII digits and nothing else, at most 18446744073709551615. Failure texts:
/// "cannot parse integer from empty string", "invalid digit found in string",
/// "number too large to fit in target type".
[[nodiscard]] std::expected<std::uint64_t, std::string> parse_decimal_u64(std::string_view text);

/// Reads header blocks until one announces a usable length, then that many
/// body bytes, and returns the body; nullopt when the input ends before or
/// inside a header block (a clean end).
///
/// A header block is a run of lines ended by a line that is empty after
/// trimming white space. A line holding ':' is a header: name (trimmed,
/// compared in any letter case) before the first ':', value (trimmed) after.
/// The last "content-length" header of the block gives the length through
/// parse_decimal_u64; a block whose length is missing, unreadable or 0 is
/// dropped without a trace and reading goes on. Lines without ':' are ignored.
///
/// Failures: an input failure; a header line that is not UTF-8 ("stream did
/// not contain valid UTF-8"); input ending inside a body ("early eof"). The
/// body is read as it arrives, never reserved from the announced length.
[[nodiscard]] std::expected<std::optional<std::string>, IoError> read_lenient_frame(
    BufferedReader& reader);

/// Writes "Content-Length: {n}\r\n\r\n" (n = byte length of `body`) whole,
/// then `body`, then flushes; the first failure ends the call.
[[nodiscard]] std::expected<void, IoError> write_frame(FdWriter& writer, std::string_view body);

/// Reads lines until one is non-empty after trimming white space and returns
/// it trimmed (so a CR before the LF is gone); nullopt at the end of input.
/// A line that is not UTF-8 fails with "stream did not contain valid UTF-8",
/// an input failure with its own error.
[[nodiscard]] std::expected<std::optional<std::string>, IoError> read_nonblank_line(
    BufferedReader& reader);

/// Writes `text` (compact JSON of one message) and one LF, then flushes.
[[nodiscard]] std::expected<void, IoError> write_line(FdWriter& writer, std::string_view text);

}  // namespace mcp
