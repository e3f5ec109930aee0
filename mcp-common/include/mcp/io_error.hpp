#pragma once
// The failure of a read from or write to a file descriptor, as the servers
// report it: a kind, the system's error number when the system gave one, and
// a message.

#include <string>

namespace mcp {

/// What went wrong, independent of the platform's numbering.
enum class IoErrorKind {
  NotFound,
  PermissionDenied,
  BrokenPipe,
  WouldBlock,
  InvalidInput,
  InvalidData,
  Interrupted,
  UnexpectedEof,
  WriteZero,
  StorageFull,
  ConnectionReset,
  Other,          // raised by this library without a more precise kind
  Uncategorized,  // a system error number with no kind of its own
};

/// The kind's name as the diagnostic rendering shows it: "BrokenPipe", "UnexpectedEof", ...
[[nodiscard]] const char* kind_name(IoErrorKind kind);

/// One input/output failure. `os_code` is the errno value for failures that
/// the system reported, 0 for the ones this library raises itself.
struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  int os_code = 0;
  std::string message;

  /// A system failure: kind from the errno value, message = strerror text.
  [[nodiscard]] static IoError from_errno(int code);
  /// The input ended inside data that had to be read whole: "early eof".
  [[nodiscard]] static IoError early_eof();
  /// A text line that is not UTF-8: "stream did not contain valid UTF-8".
  [[nodiscard]] static IoError invalid_utf8();
  /// A write that accepted no byte: "write zero".
  [[nodiscard]] static IoError write_zero();

  /// Display text: system failures "{strerror text} (os error {n})", e.g.
  /// "Broken pipe (os error 32)"; others their message ("early eof").
  [[nodiscard]] std::string text() const;

  /// Diagnostic rendering with kind and message, for "Error: " reports:
  ///   system:  Os { code: 32, kind: BrokenPipe, message: "Broken pipe" }
  ///   raised with a message:  Custom { kind: UnexpectedEof, error: "early eof" }
  ///   write zero:  Kind(WriteZero)
  [[nodiscard]] std::string debug_text() const;
};

}  // namespace mcp
