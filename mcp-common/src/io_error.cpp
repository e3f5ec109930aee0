/*
 * Builds and renders IoError values. from_errno maps an errno value to a kind and takes the
 * system's message for it; the other constructors carry fixed messages with os_code 0. text and
 * debug_text both branch on os_code, treating a nonzero value as a system failure.
 */
#include "mcp/io_error.hpp"

#include <cerrno>
#include <cstring>

#include "corvel/debug_quote.hpp"
#include "corvel/os_error.hpp"

namespace mcp {

const char* kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "NotFound";
    case IoErrorKind::PermissionDenied: return "PermissionDenied";
    case IoErrorKind::BrokenPipe: return "BrokenPipe";
    case IoErrorKind::WouldBlock: return "WouldBlock";
    case IoErrorKind::InvalidInput: return "InvalidInput";
    case IoErrorKind::InvalidData: return "InvalidData";
    case IoErrorKind::Interrupted: return "Interrupted";
    case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
    case IoErrorKind::WriteZero: return "WriteZero";
    case IoErrorKind::StorageFull: return "StorageFull";
    case IoErrorKind::ConnectionReset: return "ConnectionReset";
    case IoErrorKind::Other: return "Other";
    case IoErrorKind::Uncategorized: return "Uncategorized";
  }
  // Reached only when `kind` holds a value outside the enumerators.
  return "Other";
}

namespace {

// EACCES and EPERM share a kind. Errno values not listed here, such as EBADF, become
// Uncategorized.
IoErrorKind kind_of_errno(int code) {
  switch (code) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES: case EPERM: return IoErrorKind::PermissionDenied;
    case EPIPE: return IoErrorKind::BrokenPipe;
    case EAGAIN: return IoErrorKind::WouldBlock;
    case EINVAL: return IoErrorKind::InvalidInput;
    case EINTR: return IoErrorKind::Interrupted;
    case ENOSPC: return IoErrorKind::StorageFull;
    case ECONNRESET: return IoErrorKind::ConnectionReset;
    default: return IoErrorKind::Uncategorized;
  }
}

}  // namespace

IoError IoError::from_errno(int code) {
  return IoError{kind_of_errno(code), code, corvel::os_error_message(code)};
}

IoError IoError::early_eof() { return IoError{IoErrorKind::UnexpectedEof, 0, "early eof"}; }

IoError IoError::invalid_utf8() {
  return IoError{IoErrorKind::InvalidData, 0, "stream did not contain valid UTF-8"};
}

IoError IoError::write_zero() { return IoError{IoErrorKind::WriteZero, 0, "write zero"}; }

std::string IoError::text() const {
  // The display text for a system failure is built from the code alone, e.g. 32 gives "Broken pipe
  // (os error 32)", and the stored message is not used.
  if (os_code != 0) return corvel::os_error_text(os_code);
  return message;
}

std::string IoError::debug_text() const {
  if (os_code != 0) {
    return "Os { code: " + std::to_string(os_code) + ", kind: " + kind_name(kind) +
           ", message: " + corvel::debug_quote(message) + " }";
  }
  // Of the failures with os_code 0, WriteZero is the only one rendered without its message.
  if (kind == IoErrorKind::WriteZero) return "Kind(WriteZero)";
  return std::string("Custom { kind: ") + kind_name(kind) + ", error: " + corvel::debug_quote(message) + " }";
}

}  // namespace mcp
