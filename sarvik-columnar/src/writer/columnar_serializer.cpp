/*
 * Writes a columnar file: column bytes go straight to the output, while a directory of (column
 * key, byte range) entries is built in memory. finalize appends that directory and the trailer.
 * start_column prepares the key and records the start offset, the caller writes the column through
 * ColumnSerializer, and ColumnSerializer::finalize inserts the key with the range ending at the
 * current offset. Only one column can be open at a time, because the pending key lives in the
 * shared Impl.
 */
#include "sarvik/columnar/writer/columnar_serializer.hpp"

#include <cstring>
#include <optional>

#include "sarvik/common/counting_writer.hpp"
#include "sarvik/sstable/writer.hpp"

namespace sarvik::columnar {

namespace {
// The directory is assembled in memory and written once at the end.
constexpr std::size_t kDirectoryInitialCapacity = 100'000;
}  // namespace

struct ColumnarSerializer::Impl {
  explicit Impl(common::Write& out) : output(&out), directory_bytes([] {
    std::vector<std::uint8_t> v;
    v.reserve(kDirectoryInitialCapacity);
    return v;
  }()) {}

  // Counts every byte written, so column ranges are offsets from the start of the output.
  common::CountingWriter<common::Write*> output;
  common::VecWriter directory_bytes;
  std::optional<sstable::Writer<sstable::RangeSSTable>> directory;
  std::vector<std::uint8_t> key;
};

// Four bytes of little-endian format version, then four magic bytes; open_inner compares these
// eight bytes.
std::array<std::uint8_t, 8> footer() {
  std::array<std::uint8_t, 8> out{};
  const std::uint32_t version = kColumnarFormatVersion;
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(version >> (8 * i));
  std::memcpy(out.data() + 4, kColumnarMagic.data(), 4);
  return out;
}

// A NUL in the name becomes the character '0', so the separator is the only 0 byte between the
// name and the type byte.
void prepare_key(std::string_view column_name, ColumnType type, std::vector<std::uint8_t>& key) {
  key.clear();
  for (const char c : column_name) key.push_back(c == '\0' ? std::uint8_t{'0'} : static_cast<std::uint8_t>(c));
  key.push_back(0);
  key.push_back(static_cast<std::uint8_t>(type));
}

ColumnarSerializer::ColumnarSerializer(common::Write& output) : impl_(std::make_unique<Impl>(output)) {
  impl_->directory.emplace(impl_->directory_bytes);
}

ColumnarSerializer::~ColumnarSerializer() = default;

ColumnSerializer ColumnarSerializer::start_column(std::string_view column_name, ColumnType type) {
  prepare_key(column_name, type, impl_->key);
  return ColumnSerializer(*this, impl_->output.written_bytes());
}

// The directory follows the last column. After it come its length (u64 LE), num_rows (u32 LE) and
// the footer: the trailer open_inner parses.
common::IoResult<void> ColumnarSerializer::finalize(std::uint32_t num_rows) {
  auto finished = std::move(*impl_->directory).finish();
  if (!finished) return finished;
  impl_->directory.reset();
  const auto& dir = impl_->directory_bytes.bytes();
  if (auto r = impl_->output.write_all(dir); !r) return r;
  std::uint8_t tail[12];
  const std::uint64_t dir_len = dir.size();
  for (int i = 0; i < 8; ++i) tail[i] = static_cast<std::uint8_t>(dir_len >> (8 * i));
  for (int i = 0; i < 4; ++i) tail[8 + i] = static_cast<std::uint8_t>(num_rows >> (8 * i));
  if (auto r = impl_->output.write_all(tail); !r) return r;
  const auto foot = footer();
  if (auto r = impl_->output.write_all(foot); !r) return r;
  return impl_->output.flush();
}

common::IoResult<std::size_t> ColumnSerializer::write(common::ByteSpan bytes) {
  return parent_.impl_->output.write(bytes);
}

common::IoResult<void> ColumnSerializer::write_all(common::ByteSpan bytes) {
  return parent_.impl_->output.write_all(bytes);
}

common::IoResult<void> ColumnSerializer::flush() { return parent_.impl_->output.flush(); }

common::IoResult<void> ColumnSerializer::finalize() {
  auto& impl = *parent_.impl_;
  // The range runs from start_column's offset to now, so everything written through this
  // serializer belongs to the column.
  const common::ByteRange range{static_cast<std::size_t>(start_), static_cast<std::size_t>(impl.output.written_bytes())};
  auto r = impl.directory->insert(common::ByteSpan(impl.key), range);
  // Cleared so the next start_column begins a fresh key.
  impl.key.clear();
  return r;
}

}  // namespace sarvik::columnar
