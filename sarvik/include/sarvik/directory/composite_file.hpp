#pragma once
// Composite files: several independent sub-files back to back in one file,
// each found again by (field, index). Per-field segment files (postings,
// positions, term dictionaries, field norms) are composite files.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "sarvik/common/counting_writer.hpp"
#include "sarvik/common/file_slice.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/directory/directory.hpp"
#include "sarvik/core/field.hpp"

namespace sarvik {

/// The key of a sub-file: a field and an index (0 unless a field has several parts).
struct FileAddr {
  Field field;
  std::size_t idx = 0;
  friend auto operator<=>(const FileAddr&, const FileAddr&) = default;
};

/// Writes a composite file: start a sub-file, write its bytes through the
/// returned writer, repeat, then `close`.
class CompositeWrite {
 public:
  explicit CompositeWrite(WritePtr write) : write_(std::move(write)) {}

  /// `for_field_with_idx(field, 0)`.
  [[nodiscard]] common::CountingWriter<WritePtr>& for_field(Field field) { return for_field_with_idx(field, 0); }
  /// Starts the sub-file of (field, idx) at the current byte count and ends
  /// the previous one. Starting a key twice stops the process.
  [[nodiscard]] common::CountingWriter<WritePtr>& for_field_with_idx(Field field, std::size_t idx);

  /// Writes the sub-file index after the data and terminates the file. On a
  /// write failure the file is left unterminated.
  [[nodiscard]] common::IoResult<void> close() &&;

 private:
  common::CountingWriter<WritePtr> write_;
  std::vector<std::pair<FileAddr, std::uint64_t>> offsets_;
};

/// Reads a composite file: the data slice and each key's byte range in it.
class CompositeFile {
 public:
  /// A composite file without sub-files.
  [[nodiscard]] static CompositeFile empty();
  /// Reads the trailing index of `data`. A trailer that cannot be right (too
  /// short, a length past the start, offsets going backwards or past the
  /// index) is invalid data, refused before anything is sliced.
  [[nodiscard]] static common::IoResult<CompositeFile> open(const common::FileSlice& data);

  /// `open_read_with_idx(field, 0)`.
  [[nodiscard]] std::optional<common::FileSlice> open_read(Field field) const {
    return open_read_with_idx(field, 0);
  }
  /// The sub-file of (field, idx), none when absent.
  [[nodiscard]] std::optional<common::FileSlice> open_read_with_idx(Field field, std::size_t idx) const;

 private:
  CompositeFile(common::FileSlice data, std::map<FileAddr, common::ByteRange> offsets)
      : data_(std::move(data)), offsets_index_(std::move(offsets)) {}

  common::FileSlice data_;
  std::map<FileAddr, common::ByteRange> offsets_index_;
};

}  // namespace sarvik
