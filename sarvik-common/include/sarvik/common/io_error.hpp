#pragma once
// The input/output error every fallible engine read and write reports: a
// kind plus either the system's error number or a message.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace sarvik::common {

/// What went wrong, independent of the platform's numbering.
enum class IoErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  StorageFull,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  BrokenPipe,
  ResourceBusy,
  CrossesDevices,
  InvalidFilename,
  FileTooLarge,
  Other,
  Uncategorized,
};

/// The kind's name as debug texts show it: "NotFound", "UnexpectedEof", ...
[[nodiscard]] std::string_view kind_name(IoErrorKind kind);
/// The kind's description, the display text of an error that is only a kind:
/// "entity not found", "unexpected end of file", ...
[[nodiscard]] std::string_view kind_description(IoErrorKind kind);
/// The kind of an errno value (ENOENT -> NotFound, ...; unknown -> Uncategorized).
[[nodiscard]] IoErrorKind kind_from_errno(int code);

/// One input/output failure. A value type: cheap to copy, comparable.
class IoError {
 public:
  /// A failure the system reported: kind from errno, display text
  /// "{strerror text} (os error {code})", e.g. "No such file or directory (os error 2)".
  [[nodiscard]] static IoError from_os_error(int code);
  /// `from_os_error(errno)`.
  [[nodiscard]] static IoError last_os_error();
  /// An error raised by the engine with its own message; display text = message.
  [[nodiscard]] static IoError custom(IoErrorKind kind, std::string message);
  /// An error that is only a kind; display text = the kind's description.
  [[nodiscard]] static IoError from_kind(IoErrorKind kind);
  /// A fixed message of the engine's readers and writers (display = message).
  [[nodiscard]] static IoError simple_message(IoErrorKind kind, std::string_view message);

  /// The input ended inside a value of known length: UnexpectedEof, "failed to fill whole buffer".
  [[nodiscard]] static IoError unexpected_eof();
  /// `custom(InvalidData, message)`.
  [[nodiscard]] static IoError invalid_data(std::string message);
  /// A write that accepted no byte: WriteZero, "failed to write whole buffer".
  [[nodiscard]] static IoError write_zero();

  [[nodiscard]] IoErrorKind kind() const { return kind_; }
  /// The errno value for system failures, none otherwise.
  [[nodiscard]] std::optional<int> raw_os_error() const;

  /// Display text (see the factories).
  [[nodiscard]] std::string to_string() const;
  /// Debug text:
  ///   system:          Os { code: 2, kind: NotFound, message: "No such file or directory" }
  ///   custom:          Custom { kind: InvalidData, error: "..." }
  ///   simple message:  Error { kind: UnexpectedEof, message: "failed to fill whole buffer" }
  ///   kind only:       Kind(NotFound)
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  enum class Repr : std::uint8_t { Os, Custom, SimpleMessage, Simple };
  IoError(Repr repr, IoErrorKind kind, int code, std::string message)
      : repr_(repr), kind_(kind), code_(code), message_(std::move(message)) {}

  Repr repr_;
  IoErrorKind kind_;
  int code_;
  std::string message_;
};

/// The result of a fallible read or write.
template <class T>
using IoResult = std::expected<T, IoError>;

/// A successful `IoResult<void>`.
[[nodiscard]] inline IoResult<void> io_ok() { return {}; }

}  // namespace sarvik::common
