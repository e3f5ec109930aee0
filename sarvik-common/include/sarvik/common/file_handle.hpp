#pragma once
// `HasLen` and `FileHandle`: the interfaces of byte sources that file slices read from.

#include <cstddef>
#include <string>

#include "sarvik/common/io_error.hpp"

namespace sarvik::common {

class OwnedBytes;

/// A half-open byte range start..end.
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  [[nodiscard]] std::size_t len() const { return end > start ? end - start : 0; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

/// Anything with a byte length.
class HasLen {
 public:
  virtual ~HasLen() = default;
  [[nodiscard]] virtual std::size_t len() const = 0;
  [[nodiscard]] bool is_empty() const { return len() == 0; }
};

/// A readable byte source, shared between threads through a
/// `std::shared_ptr<const FileHandle>`; every operation is safe to call concurrently.
class FileHandle : public HasLen {
 public:
  /// Debug text of the handle, e.g. "OwnedBytes([1, 2, 3], len=3)".
  [[nodiscard]] virtual std::string debug_string() const = 0;
  /// The bytes of `range` (within 0..len()). Input/output failures are
  /// returned; a range past the end is a broken invariant of the caller.
  [[nodiscard]] virtual IoResult<OwnedBytes> read_bytes(ByteRange range) const = 0;
};

}  // namespace sarvik::common
