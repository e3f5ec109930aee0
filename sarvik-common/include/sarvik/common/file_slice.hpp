#pragma once
// `FileSlice`: a lazily read, shared byte range of a file handle. Cutting and
// copying slices never reads data; only `read_bytes` does.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sarvik/common/file_handle.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/owned_bytes.hpp"

namespace sarvik::common {

/// A byte range start..end of a shared `FileHandle`. Copies share the handle.
/// The plain cutting operations treat a position past the slice as a broken
/// invariant (the process stops); the `try_` forms are for positions that
/// come from file bytes and fail with unexpected end of input instead.
class FileSlice final : public FileHandle {
 public:
  /// The whole handle, 0..handle->len().
  explicit FileSlice(std::shared_ptr<const FileHandle> handle);
  /// A slice over an in-memory buffer (`FileSlice::from`).
  explicit FileSlice(OwnedBytes bytes);
  /// A slice over an owned byte vector.
  explicit FileSlice(std::vector<std::uint8_t> bytes);
  /// Length 0 over an empty `OwnedBytes`.
  [[nodiscard]] static FileSlice empty();

  [[nodiscard]] std::size_t len() const override { return end_ > start_ ? end_ - start_ : 0; }
  [[nodiscard]] std::size_t num_bytes() const { return len(); }

  /// (first `left_len` bytes, the rest), sharing the handle.
  [[nodiscard]] std::pair<FileSlice, FileSlice> split(std::size_t left_len) const;
  /// (all but the last `right_len` bytes, the last `right_len` bytes).
  [[nodiscard]] std::pair<FileSlice, FileSlice> split_from_end(std::size_t right_len) const;
  /// Bytes `from`..len.
  [[nodiscard]] FileSlice slice_from(std::size_t from) const;
  /// The last `from_end` bytes.
  [[nodiscard]] FileSlice slice_from_end(std::size_t from_end) const;
  /// The first `to` bytes.
  [[nodiscard]] FileSlice slice_to(std::size_t to) const;
  /// The sub-range `range` (relative to this slice).
  [[nodiscard]] FileSlice slice(ByteRange range) const;

  [[nodiscard]] IoResult<std::pair<FileSlice, FileSlice>> try_split(std::size_t left_len) const;
  [[nodiscard]] IoResult<std::pair<FileSlice, FileSlice>> try_split_from_end(std::size_t right_len) const;
  [[nodiscard]] IoResult<FileSlice> try_slice(ByteRange range) const;

  /// The whole slice as `OwnedBytes` (a view, no copy, over in-memory handles).
  [[nodiscard]] IoResult<OwnedBytes> read_bytes() const;
  /// The bytes of `range` relative to the slice. An end past the length stops
  /// the process: "end of requested range exceeds the fileslice length ({end} > {len})".
  [[nodiscard]] IoResult<OwnedBytes> read_bytes_slice(ByteRange range) const;
  /// `read_bytes_slice` for ranges from file bytes: out of range -> unexpected end of input.
  [[nodiscard]] IoResult<OwnedBytes> try_read_bytes_slice(ByteRange range) const;

  /// As a `FileHandle`: `read_bytes_slice(range)`.
  [[nodiscard]] IoResult<OwnedBytes> read_bytes(ByteRange range) const override {
    return read_bytes_slice(range);
  }
  /// "FileSlice(" + handle debug + ", " + start..end + ")".
  [[nodiscard]] std::string debug_string() const override;

  /// The handle and the absolute range (for tests and debug).
  [[nodiscard]] const std::shared_ptr<const FileHandle>& handle() const { return handle_; }
  [[nodiscard]] ByteRange range() const { return {start_, end_}; }

 private:
  FileSlice(std::shared_ptr<const FileHandle> handle, std::size_t start, std::size_t end)
      : handle_(std::move(handle)), start_(start), end_(end) {}
  FileSlice with_range(std::size_t start, std::size_t end) const { return FileSlice(handle_, start, end); }
  std::optional<ByteRange> checked_range(ByteRange relative) const;

  std::shared_ptr<const FileHandle> handle_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace sarvik::common
