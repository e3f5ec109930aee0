/*
 * FileSlice is a window into a shared FileHandle, held as an absolute start_/end_ byte range. Each
 * slicing method takes offsets relative to the current window and returns a new window over the
 * same handle without reading. The plain methods fail a check or panic on bad ranges. The try_
 * methods validate through checked_range and return IoErrors instead. Reads pass the absolute
 * range to the handle.
 */
#include "sarvik/common/file_slice.hpp"

#include "sarvik/common/panic.hpp"

namespace sarvik::common {

namespace {

std::string range_text(ByteRange r) { return std::to_string(r.start) + ".." + std::to_string(r.end); }

IoError out_of_slice(std::size_t end, std::size_t len) {
  return IoError::custom(IoErrorKind::UnexpectedEof, "end of requested range exceeds the fileslice length (" +
                                                         std::to_string(end) + " > " + std::to_string(len) + ")");
}

}  // namespace

// The initial window covers the whole handle; start_ relies on its in-class default.
FileSlice::FileSlice(std::shared_ptr<const FileHandle> handle) : handle_(std::move(handle)) {
  end_ = handle_->len();
}

// Wraps the bytes as a FileHandle so in-memory data can be sliced like a file.
FileSlice::FileSlice(OwnedBytes bytes) : FileSlice(std::shared_ptr<const FileHandle>(
                                             std::make_shared<const OwnedBytes>(std::move(bytes)))) {}

FileSlice::FileSlice(std::vector<std::uint8_t> bytes) : FileSlice(OwnedBytes(std::move(bytes))) {}

FileSlice FileSlice::empty() { return FileSlice(OwnedBytes::empty()); }

// The absolute range of a relative range, with the caller's invariants checked.
static ByteRange combine(std::size_t s, std::size_t e, std::size_t rel_start, std::size_t rel_end) {
  // The start >= s and end >= s checks catch size_t wraparound when a huge relative offset is
  // added.
  const std::size_t start = s + rel_start;
  check(start >= s && start <= e, "start <= orig_range.end");
  const std::size_t end = s + rel_end;
  check(end >= s && end >= start, "end >= start");
  check(end <= e, "end <= orig_range.end");
  return {start, end};
}

FileSlice FileSlice::slice(ByteRange range) const {
  const ByteRange r = combine(start_, end_, range.start, range.end);
  return with_range(r.start, r.end);
}

FileSlice FileSlice::slice_from(std::size_t from) const {
  const std::size_t start = start_ + from;
  check(start >= start_ && start <= end_, "start <= orig_range.end");
  return with_range(start, end_);
}

// Counts back from the end: a 10-byte slice with from_end 3 keeps its last 3 bytes.
FileSlice FileSlice::slice_from_end(std::size_t from_end) const {
  check(start_ <= end_ && from_end <= len(), "start <= orig_range.end");
  return with_range(end_ - from_end, end_);
}

FileSlice FileSlice::slice_to(std::size_t to) const {
  check(start_ <= end_, "start <= orig_range.end");
  const std::size_t end = start_ + to;
  check(end >= start_, "end >= start");
  check(end <= end_, "end <= orig_range.end");
  return with_range(start_, end);
}

// Both halves share the handle, and left_len beyond len() fails slice_to's check.
std::pair<FileSlice, FileSlice> FileSlice::split(std::size_t left_len) const {
  FileSlice left = slice_to(left_len);
  FileSlice right = slice_from(left_len);
  return {std::move(left), std::move(right)};
}

std::pair<FileSlice, FileSlice> FileSlice::split_from_end(std::size_t right_len) const {
  check(right_len <= len(), "end <= orig_range.end");
  return split(len() - right_len);
}

// Validates without failing: it rejects a reversed range or one ending past len() and returns the
// absolute range otherwise.
std::optional<ByteRange> FileSlice::checked_range(ByteRange rel) const {
  if (start_ > end_ || rel.start > rel.end || rel.end > len()) return std::nullopt;
  return ByteRange{start_ + rel.start, start_ + rel.end};
}

IoResult<std::pair<FileSlice, FileSlice>> FileSlice::try_split(std::size_t left_len) const {
  if (!checked_range({0, left_len})) return std::unexpected(out_of_slice(left_len, len()));
  return split(left_len);
}

IoResult<std::pair<FileSlice, FileSlice>> FileSlice::try_split_from_end(std::size_t right_len) const {
  if (right_len > len()) return std::unexpected(out_of_slice(right_len, len()));
  return split(len() - right_len);
}

IoResult<FileSlice> FileSlice::try_slice(ByteRange range) const {
  auto r = checked_range(range);
  if (!r) {
    // A reversed range is reported as invalid data; any other failure means the end lies past the
    // slice, reported as UnexpectedEof.
    if (range.start > range.end) return std::unexpected(IoError::invalid_data("invalid range " + range_text(range)));
    return std::unexpected(out_of_slice(range.end, len()));
  }
  return with_range(r->start, r->end);
}

IoResult<OwnedBytes> FileSlice::read_bytes() const { return handle_->read_bytes({start_, end_}); }

// Panics with the lengths in the message when the end is too far; combine still checks the start.
IoResult<OwnedBytes> FileSlice::read_bytes_slice(ByteRange range) const {
  if (range.end > len()) {
    panic("end of requested range exceeds the fileslice length (" + std::to_string(range.end) + " > " +
          std::to_string(len()) + ")");
  }
  const ByteRange r = combine(start_, end_, range.start, range.end);
  return handle_->read_bytes(r);
}

IoResult<OwnedBytes> FileSlice::try_read_bytes_slice(ByteRange range) const {
  auto r = checked_range(range);
  if (!r) {
    if (range.start > range.end) return std::unexpected(IoError::invalid_data("invalid range " + range_text(range)));
    return std::unexpected(out_of_slice(range.end, len()));
  }
  return handle_->read_bytes(*r);
}

std::string FileSlice::debug_string() const {
  return "FileSlice(" + handle_->debug_string() + ", " + range_text({start_, end_}) + ")";
}

}  // namespace sarvik::common
