/*
 * Builds I/O errors in four representations. Os holds an errno code, Custom holds a kind plus an
 * owned message, Simple holds only a kind, and SimpleMessage holds a kind plus a message. The
 * representation decides what raw_os_error returns and how to_string and debug_string render the
 * error. errno values are mapped onto IoErrorKind through kind_from_errno.
 */
#include "sarvik/common/io_error.hpp"

#include <cerrno>
#include <cstring>

#include "corvel/debug_quote.hpp"
#include "corvel/os_error.hpp"

namespace sarvik::common {

// Names used in debug_string output. The trailing return covers values outside the listed
// enumerators.
std::string_view kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "NotFound";
    case IoErrorKind::PermissionDenied: return "PermissionDenied";
    case IoErrorKind::AlreadyExists: return "AlreadyExists";
    case IoErrorKind::WouldBlock: return "WouldBlock";
    case IoErrorKind::NotADirectory: return "NotADirectory";
    case IoErrorKind::IsADirectory: return "IsADirectory";
    case IoErrorKind::DirectoryNotEmpty: return "DirectoryNotEmpty";
    case IoErrorKind::ReadOnlyFilesystem: return "ReadOnlyFilesystem";
    case IoErrorKind::StorageFull: return "StorageFull";
    case IoErrorKind::InvalidInput: return "InvalidInput";
    case IoErrorKind::InvalidData: return "InvalidData";
    case IoErrorKind::TimedOut: return "TimedOut";
    case IoErrorKind::WriteZero: return "WriteZero";
    case IoErrorKind::Interrupted: return "Interrupted";
    case IoErrorKind::Unsupported: return "Unsupported";
    case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
    case IoErrorKind::OutOfMemory: return "OutOfMemory";
    case IoErrorKind::BrokenPipe: return "BrokenPipe";
    case IoErrorKind::ResourceBusy: return "ResourceBusy";
    case IoErrorKind::CrossesDevices: return "CrossesDevices";
    case IoErrorKind::InvalidFilename: return "InvalidFilename";
    case IoErrorKind::FileTooLarge: return "FileTooLarge";
    case IoErrorKind::Other: return "Other";
    case IoErrorKind::Uncategorized: return "Uncategorized";
  }
  // Reached only for an enum value not named in the switch.
  return "Uncategorized";
}

std::string_view kind_description(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "entity not found";
    case IoErrorKind::PermissionDenied: return "permission denied";
    case IoErrorKind::AlreadyExists: return "entity already exists";
    case IoErrorKind::WouldBlock: return "operation would block";
    case IoErrorKind::NotADirectory: return "not a directory";
    case IoErrorKind::IsADirectory: return "is a directory";
    case IoErrorKind::DirectoryNotEmpty: return "directory not empty";
    case IoErrorKind::ReadOnlyFilesystem: return "read-only filesystem or storage medium";
    case IoErrorKind::StorageFull: return "no storage space";
    case IoErrorKind::InvalidInput: return "invalid input parameter";
    case IoErrorKind::InvalidData: return "invalid data";
    case IoErrorKind::TimedOut: return "timed out";
    case IoErrorKind::WriteZero: return "write zero";
    case IoErrorKind::Interrupted: return "operation interrupted";
    case IoErrorKind::Unsupported: return "unsupported";
    case IoErrorKind::UnexpectedEof: return "unexpected end of file";
    case IoErrorKind::OutOfMemory: return "out of memory";
    case IoErrorKind::BrokenPipe: return "broken pipe";
    case IoErrorKind::ResourceBusy: return "resource busy";
    case IoErrorKind::CrossesDevices: return "cross-device link or rename";
    case IoErrorKind::InvalidFilename: return "invalid filename";
    case IoErrorKind::FileTooLarge: return "file too large";
    case IoErrorKind::Other: return "other error";
    case IoErrorKind::Uncategorized: return "uncategorized error";
  }
  return "uncategorized error";
}

// Several codes share a kind: EPERM and EACCES both give PermissionDenied, and ENOSPC and EDQUOT
// both give StorageFull. Any unlisted code becomes Uncategorized.
IoErrorKind kind_from_errno(int code) {
  switch (code) {
    case ENOENT: return IoErrorKind::NotFound;
    case EPERM:
    case EACCES: return IoErrorKind::PermissionDenied;
    case EEXIST: return IoErrorKind::AlreadyExists;
    case EAGAIN: return IoErrorKind::WouldBlock;
    case ENOTDIR: return IoErrorKind::NotADirectory;
    case EISDIR: return IoErrorKind::IsADirectory;
    case ENOTEMPTY: return IoErrorKind::DirectoryNotEmpty;
    case EROFS: return IoErrorKind::ReadOnlyFilesystem;
    case ENOSPC:
    case EDQUOT: return IoErrorKind::StorageFull;
    case EINVAL: return IoErrorKind::InvalidInput;
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    case EINTR: return IoErrorKind::Interrupted;
    case ENOSYS:
    case EOPNOTSUPP: return IoErrorKind::Unsupported;
    case ENOMEM: return IoErrorKind::OutOfMemory;
    case EPIPE: return IoErrorKind::BrokenPipe;
    case EBUSY: return IoErrorKind::ResourceBusy;
    case EXDEV: return IoErrorKind::CrossesDevices;
    case ENAMETOOLONG: return IoErrorKind::InvalidFilename;
    case EFBIG: return IoErrorKind::FileTooLarge;
    default: return IoErrorKind::Uncategorized;
  }
}

// Keeps the raw code, so raw_os_error and the printed message reflect the original errno, not just
// the mapped kind.
IoError IoError::from_os_error(int code) {
  return IoError(Repr::Os, kind_from_errno(code), code, std::string());
}

// Reads errno at call time, so it must run before anything else that may overwrite errno.
IoError IoError::last_os_error() { return from_os_error(errno); }

IoError IoError::custom(IoErrorKind kind, std::string message) {
  return IoError(Repr::Custom, kind, 0, std::move(message));
}

IoError IoError::from_kind(IoErrorKind kind) { return IoError(Repr::Simple, kind, 0, std::string()); }

IoError IoError::simple_message(IoErrorKind kind, std::string_view message) {
  return IoError(Repr::SimpleMessage, kind, 0, std::string(message));
}

IoError IoError::unexpected_eof() {
  return simple_message(IoErrorKind::UnexpectedEof, "failed to fill whole buffer");
}

IoError IoError::invalid_data(std::string message) { return custom(IoErrorKind::InvalidData, std::move(message)); }

IoError IoError::write_zero() { return simple_message(IoErrorKind::WriteZero, "failed to write whole buffer"); }

std::optional<int> IoError::raw_os_error() const {
  if (repr_ == Repr::Os) return code_;
  return std::nullopt;
}

// Os errors are rendered from the code at call time. Simple errors fall back to the kind's
// description, and both message forms return the stored text.
std::string IoError::to_string() const {
  switch (repr_) {
    case Repr::Os: return corvel::os_error_text(code_);
    case Repr::Custom:
    case Repr::SimpleMessage: return message_;
    case Repr::Simple: return std::string(kind_description(kind_));
  }
  return message_;
}

// Each representation prints its own shape, for example "Kind(NotFound)" for Simple or "Os { code:
// 2, kind: NotFound, message: ... }".
std::string IoError::debug_string() const {
  const std::string kind(kind_name(kind_));
  switch (repr_) {
    case Repr::Os:
      return "Os { code: " + std::to_string(code_) + ", kind: " + kind +
             ", message: " + corvel::debug_quote(corvel::os_error_message(code_)) + " }";
    case Repr::Custom: return "Custom { kind: " + kind + ", error: " + corvel::debug_quote(message_) + " }";
    case Repr::SimpleMessage: return "Error { kind: " + kind + ", message: " + corvel::debug_quote(message_) + " }";
    case Repr::Simple: return "Kind(" + kind + ")";
  }
  return kind;
}

}  // namespace sarvik::common
