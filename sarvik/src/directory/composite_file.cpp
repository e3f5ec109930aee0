/*
 * Packs several sub-files, each addressed by a field and an index, into one file and reads them
 * back. CompositeWrite hands out one shared counting writer: for_field_with_idx records where the
 * next sub-file starts, the caller writes that sub-file's bytes, and close appends the index
 * described below and terminates the writer. CompositeFile::open reads the trailing length, parses
 * the index and turns the starts into byte ranges, each ending where the next begins.
 * open_read_with_idx then returns a slice of the sub-file bytes for one address.
 */
#include "sarvik/directory/composite_file.hpp"

#include <string>

#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/common/panic.hpp"
#include "sarvik/common/vint.hpp"

namespace sarvik {

namespace {

using common::IoError;

/// The trailing u32 holding the sub-file index's length.
constexpr std::size_t kIndexLenLen = 4;

}  // namespace

// The start is the writer's byte count at registration, so the caller must finish writing one
// sub-file before registering the next. Registering the same address a second time panics; the
// check is a linear scan.
common::CountingWriter<WritePtr>& CompositeWrite::for_field_with_idx(Field field, std::size_t idx) {
  const FileAddr addr{field, idx};
  for (const auto& [known, start] : offsets_) {
    common::check(!(known == addr), "Field and idx already registered in the composite file");
  }
  offsets_.emplace_back(addr, write_.written_bytes());
  return write_;
}

// Layout of a composite file (integers little-endian):
// | sub-files    | the bytes of every sub-file, back to back, in start order   |
// | entry count  | VInt n                                                      |
// | n entries    | VInt start delta from the previous start (first: its start),|
// |              | u32 field number, VInt idx                                  |
// | index length | u32: bytes of the entry count and the entries               |
common::IoResult<void> CompositeWrite::close() && {
  // Starts were recorded from a growing byte count in registration order, so each delta below is
  // non-negative. Example: sub-files of 10 and 5 bytes give starts 0 and 10, written as deltas 0
  // and 10.
  const std::uint64_t index_start = write_.written_bytes();
  if (auto r = common::VInt(offsets_.size()).serialize(write_); !r) return r;
  std::uint64_t previous = 0;
  for (const auto& [addr, start] : offsets_) {
    if (auto r = common::VInt(start - previous).serialize(write_); !r) return r;
    if (auto r = common::serialize(addr.field.field_id(), write_); !r) return r;
    if (auto r = common::VInt(addr.idx).serialize(write_); !r) return r;
    previous = start;
  }
  // Covers the count and the entries, not the four length bytes written next.
  const auto index_len = static_cast<std::uint32_t>(write_.written_bytes() - index_start);
  if (auto r = common::serialize(index_len, write_); !r) return r;
  return write_.terminate_ref();
}

CompositeFile CompositeFile::empty() { return CompositeFile(common::FileSlice::empty(), {}); }

common::IoResult<CompositeFile> CompositeFile::open(const common::FileSlice& data) {
  const std::size_t len = data.len();
  if (len < kIndexLenLen) {
    return std::unexpected(IoError::invalid_data("Composite file corrupted: the file is smaller than 4 bytes (len=" +
                                                 std::to_string(len) + ")."));
  }
  auto len_bytes = data.read_bytes_slice({len - kIndexLenLen, len});
  if (!len_bytes) return std::unexpected(len_bytes.error());
  if (len_bytes->len() < kIndexLenLen) return std::unexpected(IoError::unexpected_eof());
  const auto index_len = common::load_le<std::uint32_t>(len_bytes->data());
  // Checking against len minus 4 keeps index_start below from underflowing.
  if (index_len > len - kIndexLenLen) {
    return std::unexpected(IoError::invalid_data("Composite file corrupted: its index length " +
                                                 std::to_string(index_len) + " exceeds the file length (len=" +
                                                 std::to_string(len) + ")."));
  }
  // Example: a 30-byte file whose last four bytes hold 11 has its index at [15, 26) and its
  // sub-file bytes at [0, 15).
  const std::size_t index_start = len - kIndexLenLen - index_len;
  auto index = data.read_bytes_slice({index_start, len - kIndexLenLen});
  if (!index) return std::unexpected(index.error());

  common::ByteSpan reader = index->as_slice();
  auto count = common::VInt::deserialize_u64(reader);
  if (!count) return std::unexpected(count.error());
  // Every entry takes at least 6 bytes, so the loop ends with the bytes
  // whatever count the file claims.
  std::vector<std::pair<FileAddr, std::uint64_t>> entries;
  std::uint64_t start = 0;
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto delta = common::VInt::deserialize_u64(reader);
    if (!delta) return std::unexpected(delta.error());
    auto field = common::deserialize<std::uint32_t>(reader);
    if (!field) return std::unexpected(field.error());
    auto idx = common::VInt::deserialize_u64(reader);
    if (!idx) return std::unexpected(idx.error());
    // Keeps every start at or below index_start, so no range built below reaches into the index;
    // deltas are unsigned, so starts never decrease.
    if (*delta > index_start - start) {
      return std::unexpected(IoError::invalid_data(
          "Composite file corrupted: a sub-file starts past the sub-file index (start delta " +
          std::to_string(*delta) + ")."));
    }
    start += *delta;
    entries.emplace_back(FileAddr{Field::from_field_id(*field), static_cast<std::size_t>(*idx)}, start);
  }

  // Each range ends at the next entry's start, the last at index_start, and a repeated address
  // keeps the range of its last entry. In the example above, starts 0 and 10 give [0, 10) and [10,
  // 15).
  std::map<FileAddr, common::ByteRange> offsets;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint64_t end = i + 1 < entries.size() ? entries[i + 1].second : index_start;
    offsets[entries[i].first] = common::ByteRange{static_cast<std::size_t>(entries[i].second),
                                                  static_cast<std::size_t>(end)};
  }
  // The kept slice excludes the index and its length, so the ranges are positions within the
  // sub-file bytes.
  return CompositeFile(data.slice_to(index_start), std::move(offsets));
}

// An unknown address gives nullopt, not an error.
std::optional<common::FileSlice> CompositeFile::open_read_with_idx(Field field, std::size_t idx) const {
  auto it = offsets_index_.find(FileAddr{field, idx});
  if (it == offsets_index_.end()) return std::nullopt;
  return data_.slice(it->second);
}

}  // namespace sarvik
