#pragma once
// Reading a whole file that must hold UTF-8 text (a note of the vault).

#include <expected>
#include <string>
#include <string_view>

#include "mcp/io_error.hpp"

namespace mcp {

/// The failure of reading a FIFO, socket or device as a file: reading one
/// could wait for ever.
inline constexpr std::string_view kNotRegularFile = "Not a regular file";

/// The bytes of the file at `path`, read to its end (interrupted reads
/// retried). Fails with the system's error when the file cannot be opened or
/// read, with kNotRegularFile for a FIFO, socket or device (opened without
/// waiting, never read), and with "stream did not contain valid UTF-8" when
/// its bytes are not UTF-8. `path` is handed to the system as a C string.
[[nodiscard]] std::expected<std::string, IoError> read_text_file(const std::string& path);

/// The bytes read from `fd` to its end, with the failures of read_text_file.
/// The descriptor stays open.
[[nodiscard]] std::expected<std::string, IoError> read_text(int fd);

}  // namespace mcp
