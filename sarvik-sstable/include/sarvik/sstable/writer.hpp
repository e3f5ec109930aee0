#pragma once
// `Writer`: writes a sorted-string table.
//
// File layout (little-endian):
// | part         | width    | content                                             |
// |--------------|----------|-----------------------------------------------------|
// | blocks       | variable | block 0, block 1, ... in key order (block.hpp)      |
// | end marker   | u32      | 0                                                   |
// | index region | variable | the block index (sstable_index.hpp), ending with the |
// |              |          | u64 FST length                                      |
// | index offset | u64      | position right after the end marker                 |
// | num keys     | u64      | keys inserted                                       |
// | version      | u32      | 3                                                   |

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/common/file_handle.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/panic.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/sstable/block.hpp"
#include "sarvik/sstable/sstable_index.hpp"
#include "sarvik/sstable/value.hpp"

namespace sarvik::sstable {

/// The version the writer writes.
inline constexpr std::uint32_t kSSTableVersion = 3;
/// Footer: u64 index offset, u64 number of keys, u32 version.
inline constexpr std::size_t kFooterLen = 20;
/// Size of the output buffer in front of the destination.
inline constexpr std::size_t kOutputBufferLen = 8192;

namespace detail {

/// Counts the bytes written and hands them to the destination in pieces of
/// at least 8192 bytes.
template <class W>
class BufferedCountingWriter final : public common::Write {
 public:
  explicit BufferedCountingWriter(W dest) : dest_(std::move(dest)) { buffer_.reserve(kOutputBufferLen); }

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
    return common::deref_writer(dest_).flush();
  }

  [[nodiscard]] std::uint64_t written_bytes() const { return written_; }
  /// Flushes and hands the destination back.
  [[nodiscard]] common::IoResult<W> finish() && {
    if (auto r = flush(); !r) return std::unexpected(r.error());
    return std::move(dest_);
  }

 private:
  common::IoResult<void> drain() {
    if (buffer_.empty()) return {};
    auto r = common::deref_writer(dest_).write_all(buffer_);
    buffer_.clear();
    return r;
  }

  W dest_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t written_ = 0;
};

}  // namespace detail

/// Builds one block at a time and writes finished blocks to the output.
template <class S, class W>
class DeltaWriter {
 public:
  using Value = typename S::Value;

  explicit DeltaWriter(W dest) : output_(std::move(dest)) { block_.reserve(kBlockBufferCapacity); }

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
  [[nodiscard]] common::IoResult<W> finish() && { return std::move(output_).finish(); }

 private:
  std::vector<std::uint8_t> block_;
  detail::BufferedCountingWriter<W> output_;
  typename S::ValueWriter value_writer_;
  std::vector<std::uint8_t> values_;
};

/// Writes a table of kind `S` (value.hpp) to the destination `W`: an engine
/// `Write` held by value, as a pointer or as a `std::unique_ptr`. Keys must be
/// strictly increasing over the whole table; a key that is not is a broken
/// invariant. After an error the writer must be abandoned.
template <class S, class W>
class Writer {
 public:
  using Value = typename S::Value;

  explicit Writer(W dest) : delta_writer_(std::move(dest)) { previous_key_.reserve(kPreviousKeyCapacity); }

  /// Adds the next key with its value. Errors come from writing a finished block.
  [[nodiscard]] common::IoResult<void> insert(common::ByteSpan key, const Value& value) {
    if (num_terms_ == first_ordinal_of_the_block_) {
      if (num_terms_ > 0) {
        // A new block: its first key must follow the last key of the table.
        check_increasing(index_builder_.blocks().back().last_key_or_greater, key);
      }
      index_builder_.shorten_last_block_key_given_next_key(key);
    }
    const std::size_t keep = common_prefix_len(previous_key_, key);
    if (num_terms_ > first_ordinal_of_the_block_) check_increasing(previous_key_, key);
    previous_key_.resize(key.size());
    if (key.size() > keep) std::memcpy(previous_key_.data() + keep, key.data() + keep, key.size() - keep);
    delta_writer_.write_suffix(keep, key.subspan(keep));
    delta_writer_.write_value(value);
    ++num_terms_;
    if (delta_writer_.block_len() > kBlockLenThreshold) {
      auto range = delta_writer_.flush_block();
      if (!range) return std::unexpected(range.error());
      if (*range) {
        index_builder_.add_block(previous_key_, **range, first_ordinal_of_the_block_);
        first_ordinal_of_the_block_ = num_terms_;
        previous_key_.clear();
      }
    }
    return {};
  }
  [[nodiscard]] common::IoResult<void> insert(std::string_view key, const Value& value) {
    return insert(common::ByteSpan(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()), value);
  }

  /// Writes the last block, the end marker, the index and the footer, and
  /// hands the destination back.
  [[nodiscard]] common::IoResult<W> finish() && {
    auto range = delta_writer_.flush_block();
    if (!range) return std::unexpected(range.error());
    if (*range) {
      index_builder_.add_block(previous_key_, **range, first_ordinal_of_the_block_);
      first_ordinal_of_the_block_ = num_terms_;
    }
    common::Write& out = delta_writer_.output();
    if (auto r = common::serialize<std::uint32_t>(0, out); !r) return std::unexpected(r.error());
    const std::uint64_t index_offset = delta_writer_.written_bytes();
    auto fst_len = index_builder_.serialize(out);
    if (!fst_len) return std::unexpected(fst_len.error());
    if (auto r = common::serialize<std::uint64_t>(*fst_len, out); !r) return std::unexpected(r.error());
    if (auto r = common::serialize<std::uint64_t>(index_offset, out); !r) return std::unexpected(r.error());
    if (auto r = common::serialize<std::uint64_t>(num_terms_, out); !r) return std::unexpected(r.error());
    if (auto r = common::serialize<std::uint32_t>(kSSTableVersion, out); !r) return std::unexpected(r.error());
    return std::move(delta_writer_).finish();
  }

  /// Keys inserted so far.
  [[nodiscard]] std::uint64_t num_terms() const { return num_terms_; }

 private:
  // Starting room of the previous-key buffer.
  static constexpr std::size_t kPreviousKeyCapacity = 50;

  static void check_increasing(common::ByteSpan previous, common::ByteSpan key) {
    const std::size_t keep = common_prefix_len(previous, key);
    const bool greater = keep < key.size() && (keep == previous.size() || previous[keep] < key[keep]);
    if (!greater) [[unlikely]] {
      common::panic("Keys should be increasing. (" + bytes_text(previous) + " > " + bytes_text(key) + ")");
    }
  }
  static std::string bytes_text(common::ByteSpan bytes) {
    std::string s = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i > 0) s += ", ";
      s += std::to_string(bytes[i]);
    }
    return s + "]";
  }

  std::vector<std::uint8_t> previous_key_;
  SSTableIndexBuilder index_builder_;
  DeltaWriter<S, W> delta_writer_;
  std::uint64_t num_terms_ = 0;
  std::uint64_t first_ordinal_of_the_block_ = 0;
};

}  // namespace sarvik::sstable
