#pragma once
// `DeltaWriter`: builds a table's blocks one at a time and writes each finished
// block, through an output buffer, to a writer it borrows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "block.hpp"
#include "sarvik/common/file_handle.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::sstable {

/// Size of the output buffer in front of the destination.
inline constexpr std::size_t kOutputBufferLen = 8192;

/// Counts the bytes written and hands them to the destination in pieces of at
/// least 8192 bytes.
class BufferedCountingWriter final : public common::Write {
 public:
  explicit BufferedCountingWriter(common::Write& dest) : dest_(&dest) { buffer_.reserve(kOutputBufferLen); }

  [[nodiscard]] common::IoResult<std::size_t> write(common::ByteSpan bytes) override {
    if (auto r = write_all(bytes); !r) return std::unexpected(r.error());
    return bytes.size();
  }
  [[nodiscard]] common::IoResult<void> write_all(common::ByteSpan bytes) override {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    written_ += bytes.size();
    if (buffer_.size() >= kOutputBufferLen) return drain();
    return {};
  }
  [[nodiscard]] common::IoResult<void> flush() override {
    if (auto r = drain(); !r) return r;
    return dest_->flush();
  }

  [[nodiscard]] std::uint64_t written_bytes() const { return written_; }

 private:
  common::IoResult<void> drain() {
    if (buffer_.empty()) return {};
    auto r = dest_->write_all(buffer_);
    buffer_.clear();
    return r;
  }

  common::Write* dest_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t written_ = 0;
};

/// Builds one block at a time of a table of kind `S` and writes finished
/// blocks to the output.
template <class S>
class DeltaWriter {
 public:
  using Value = typename S::Value;

  explicit DeltaWriter(common::Write& dest) : output_(dest) { block_.reserve(kBlockBufferCapacity); }

  /// Appends one key entry to the block.
  void write_suffix(std::size_t keep, common::ByteSpan suffix) { write_key_entry(keep, suffix, block_); }
  /// Buffers the value of the key just written.
  void write_value(const Value& value) { value_writer_.write(value); }
  /// Bytes in the block's key section.
  [[nodiscard]] std::size_t block_len() const { return block_.size(); }

  /// Writes the block, if it has keys, and returns its byte range in the output.
  [[nodiscard]] common::IoResult<std::optional<common::ByteRange>> flush_block() {
    if (block_.empty()) return std::optional<common::ByteRange>();
    const std::uint64_t start = output_.written_bytes();
    value_writer_.serialize_block(values_);
    value_writer_.clear();
    if (auto r = write_block(values_, block_, output_); !r) return std::unexpected(r.error());
    return std::optional<common::ByteRange>(common::ByteRange{start, output_.written_bytes()});
  }

  [[nodiscard]] common::Write& output() { return output_; }
  [[nodiscard]] std::uint64_t written_bytes() const { return output_.written_bytes(); }
  /// Flushes the output buffer and the destination.
  [[nodiscard]] common::IoResult<void> finish() { return output_.flush(); }

 private:
  std::vector<std::uint8_t> block_;
  BufferedCountingWriter output_;
  typename S::ValueWriter value_writer_;
  std::vector<std::uint8_t> values_;
};

}  // namespace sarvik::sstable
