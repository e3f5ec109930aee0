#pragma once
// The footer every file written through the managed directory ends with: the
// engine version that wrote it and a CRC-32 of the body. It is appended when
// the writer is terminated and cut off again on read, where only its version
// is tested (the checksum is never verified).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "corvel/json.hpp"
#include "sarvik/common/file_slice.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/core/directory_error.hpp"
#include "sarvik/core/version.hpp"

namespace sarvik {

/// The footer's last four bytes (39 05 00 00).
inline constexpr std::uint32_t FOOTER_MAGIC = 1337;
/// The largest footer JSON length a reader accepts; engine footers are under 100 bytes.
inline constexpr std::uint32_t kFooterMaxJsonLen = 50000;
/// JSON length (u32) + magic (u32).
inline constexpr std::size_t kFooterFixedLen = 8;

/// The version and body checksum recorded at the end of a managed file.
struct Footer {
  Version version;
  std::uint32_t crc = 0;

  /// This engine's footer for a body with checksum `crc`.
  [[nodiscard]] static Footer new_footer(std::uint32_t crc) { return Footer{VERSION, crc}; }

  /// Compact JSON: {"version":{"major":M,"minor":m,"patch":p,"index_format_version":f},"crc":c}.
  [[nodiscard]] std::string to_json() const;
  /// Reads the footer JSON: an object (keys in any order, unknown keys
  /// skipped) or an array by position, for both the footer and its version;
  /// the reader's messages on failure.
  [[nodiscard]] static std::expected<Footer, corvel::json::Error> from_json(std::string_view json);

  /// Splits a managed file into its footer and its body, reading only the
  /// last 8 bytes and the footer JSON. Errors are I/O errors of kind
  /// unexpected end of input or invalid data with the engine's messages.
  [[nodiscard]] static common::IoResult<std::pair<Footer, common::FileSlice>> extract_footer(
      const common::FileSlice& file);

  /// Succeeds when 4 <= index_format_version <= 6; otherwise the version
  /// mismatch naming `VERSION` and this footer's version.
  [[nodiscard]] std::expected<void, Incompatibility> is_compatible() const;

  friend bool operator==(const Footer&, const Footer&) = default;
};

/// The `TerminatingWrite` the managed directory puts between the caller's
/// buffer and the file: it passes bytes on, keeps a running CRC-32 of what the
/// inner writer accepted, and on termination appends the footer and
/// terminates the inner writer. Writing after termination stops the process.
class FooterProxy final : public common::TerminatingWrite {
 public:
  explicit FooterProxy(std::unique_ptr<common::TerminatingWrite> inner);

  [[nodiscard]] common::IoResult<std::size_t> write(common::ByteSpan bytes) override;
  [[nodiscard]] common::IoResult<void> flush() override;
  /// Writes the footer JSON, its u32 length and the magic straight to the
  /// inner writer (outside the checksum), then terminates it.
  [[nodiscard]] common::IoResult<void> terminate_ref() override;

 private:
  std::optional<std::uint32_t> crc_;
  std::unique_ptr<common::TerminatingWrite> inner_;
};

}  // namespace sarvik
