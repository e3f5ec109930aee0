#pragma once
// The stored form of one block and of its key entries, written and read here.
//
// Block:
// | field   | width          | content                                          |
// |---------|----------------|--------------------------------------------------|
// | length  | u32 LE         | content length + 1 (0 = end marker; 0 or 1 ends) |
// | flag    | u8             | 1 = content is one zstd frame, 0 = plain         |
// | content | length - 1     | values section, then key section                 |
//
// Key entry: keep = bytes shared with the block's previous key (0 for the
// first key of a block), add = suffix length. keep < 16 and add < 16: one
// byte (add << 4) | keep; otherwise the byte 0x01, LEB128 keep, LEB128 add.
// Then the suffix bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sarvik/common/io_error.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::sstable {

/// A block closes once its key section exceeds this many bytes.
inline constexpr std::size_t kBlockLenThreshold = 4000;
/// Room of the key-section buffer: a block plus one long last entry.
inline constexpr std::size_t kBlockBufferCapacity = 8000;
/// Blocks with at most this much content are never compressed (zstd gains little on them).
inline constexpr std::size_t kCompressionThreshold = 2048;
/// zstd level of compressed blocks.
inline constexpr int kZstdLevel = 3;
/// Largest decompressed block a reader allocates room for: far above the
/// ~4 KB blocks the writer makes, small enough that a forged frame size
/// cannot exhaust memory.
inline constexpr std::size_t kMaxDecompressedBlockLen = std::size_t{64} << 20;
/// Room for decompressing a frame whose size zstd cannot bound.
inline constexpr std::size_t kDefaultDecompressRoom = std::size_t{1} << 20;
/// Header byte of a key entry whose keep or add does not fit in 4 bits.
inline constexpr std::uint8_t kLongKeyEntry = 0x01;

/// The number of equal leading bytes of `a` and `b`.
[[nodiscard]] std::size_t common_prefix_len(common::ByteSpan a, common::ByteSpan b);

/// Appends one key entry (header, then `suffix`) to `block`.
void write_key_entry(std::size_t keep, common::ByteSpan suffix, std::vector<std::uint8_t>& block);

/// Writes one block whose content is `values` followed by `keys`, compressed
/// when the content exceeds 2048 bytes and zstd makes it smaller. Both
/// buffers are used as scratch and left empty. zstd failures are errors of
/// kind other carrying zstd's error name.
[[nodiscard]] common::IoResult<void> write_block(std::vector<std::uint8_t>& values, std::vector<std::uint8_t>& keys,
                                                 common::Write& out);

/// Reads blocks one after another from the data region and holds the
/// decoded content of the current one.
class BlockReader {
 public:
  BlockReader() = default;
  explicit BlockReader(common::OwnedBytes source);

  /// Loads the next block: true when one was loaded, false at the end of
  /// blocks (no bytes left, or a length field of 0 or 1). A length or content
  /// cut short is unexpected end of input ("failed to read block_len",
  /// "failed to read block content"); a zstd frame that declares more than
  /// 64 MiB is invalid data; a zstd failure is kind other with zstd's error name.
  [[nodiscard]] common::IoResult<bool> read_block();

  /// The current block's content.
  [[nodiscard]] common::ByteSpan buffer() const { return common::ByteSpan(buffer_); }
  /// The content from the read offset on.
  [[nodiscard]] common::ByteSpan remaining() const { return buffer().subspan(offset_); }
  [[nodiscard]] std::size_t offset() const { return offset_; }
  /// Moves the read offset on by `n` (at most the remaining bytes).
  void advance(std::size_t n) { offset_ += n; }
  [[nodiscard]] bool at_end() const { return offset_ >= buffer_.size(); }

 private:
  common::OwnedBytes source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t offset_ = 0;
};

}  // namespace sarvik::sstable
