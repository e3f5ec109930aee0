/*
 * Encodes and decodes the stored form of blocks. Key entries are appended to a key buffer, and
 * `write_block` frames the values and keys sections as one block, either plain or as a zstd frame.
 * `BlockReader` walks the framed blocks of a data region and decodes each into its own buffer for
 * the key and value parsers. Compression and decompression each reuse one zstd context per thread,
 * so threads share no zstd state.
 */
#include "block.hpp"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_decompressBound
#include <zstd.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/sstable/error.hpp"
#include "vint.hpp"

namespace sarvik::sstable {

namespace {

// Turns a zstd result code that `ZSTD_isError` flagged into an error carrying zstd's own name for
// it.
common::IoError zstd_error(std::size_t code) {
  return common::IoError::custom(common::IoErrorKind::Other, ZSTD_getErrorName(code));
}

common::IoResult<void> write_stored(std::uint8_t flag, common::ByteSpan a, common::ByteSpan b, common::Write& out) {
  const std::size_t len = a.size() + b.size();
  // The length field holds len + 1, so len must stay below the u32 maximum for the sum to fit;
  // e.g. 1200 content bytes are written as length 1201, then the flag byte, then the bytes.
  if (len >= std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(common::IoError::custom(common::IoErrorKind::InvalidInput, "sstable block too large"));
  }
  if (auto r = common::serialize<std::uint32_t>(static_cast<std::uint32_t>(len + 1), out); !r) return r;
  if (auto r = out.write_all(common::ByteSpan(&flag, 1)); !r) return r;
  if (!a.empty()) {
    if (auto r = out.write_all(a); !r) return r;
  }
  if (!b.empty()) {
    if (auto r = out.write_all(b); !r) return r;
  }
  return {};
}

// One decompression context per thread, reused by every block the thread reads
// (creating a context costs more than decompressing a 4 KB block).
ZSTD_DCtx* thread_dctx() {
  struct Free {
    void operator()(ZSTD_DCtx* ctx) const { ZSTD_freeDCtx(ctx); }
  };
  // Created on the thread's first call and freed when the thread exits; `ZSTD_createDCtx` returns
  // null when it cannot allocate, so callers check the pointer.
  thread_local std::unique_ptr<ZSTD_DCtx, Free> ctx(ZSTD_createDCtx());
  return ctx.get();
}

// One compression context per thread, reused by every block the thread writes
// for the same reason; `ZSTD_compressCCtx` sets all its parameters each call,
// so a reused context compresses to the same bytes as a fresh one.
ZSTD_CCtx* thread_cctx() {
  struct Free {
    void operator()(ZSTD_CCtx* ctx) const { ZSTD_freeCCtx(ctx); }
  };
  // Same lifetime and null rule as the decompression context.
  thread_local std::unique_ptr<ZSTD_CCtx, Free> ctx(ZSTD_createCCtx());
  return ctx.get();
}

}  // namespace

std::size_t common_prefix_len(common::ByteSpan a, common::ByteSpan b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

void write_key_entry(std::size_t keep, common::ByteSpan suffix, std::vector<std::uint8_t>& block) {
  const std::size_t add = suffix.size();
  // Both counts fit in 4 bits only when their OR does: keep 3 and add 5 give the single byte 0x53,
  // while keep 20 needs the long form.
  if ((keep | add) < 16) {
    block.push_back(static_cast<std::uint8_t>((add << 4) | keep));
  } else {
    block.push_back(kLongKeyEntry);
    vint::serialize_into_vec(keep, block);
    vint::serialize_into_vec(add, block);
  }
  block.insert(block.end(), suffix.begin(), suffix.end());
}

common::IoResult<void> write_block(std::vector<std::uint8_t>& values, std::vector<std::uint8_t>& keys,
                                   common::Write& out) {
  const std::size_t n = values.size() + keys.size();
  common::IoResult<void> result;
  if (n <= kCompressionThreshold) {
    result = write_stored(0, values, keys, out);
  } else {
    // Above the threshold the two sections are joined in `values`, and `keys` is reused as the
    // output buffer. It is sized to zstd's worst case, so compression cannot run out of room.
    values.insert(values.end(), keys.begin(), keys.end());
    keys.clear();
    keys.resize(ZSTD_compressBound(n));
    ZSTD_CCtx* ctx = thread_cctx();
    if (ctx == nullptr) {
      return std::unexpected(common::IoError::custom(common::IoErrorKind::Other, "zstd: cannot create a compression context"));
    }
    const std::size_t c = ZSTD_compressCCtx(ctx, keys.data(), keys.size(), values.data(), n, kZstdLevel);
    if (ZSTD_isError(c)) return std::unexpected(zstd_error(c));
    // The frame is kept only when strictly smaller; e.g. 3100 bytes compressing to 1200 are stored
    // with flag 1 and length 1201, while incompressible content is stored plain from the joined
    // buffer.
    if (c < n) {
      result = write_stored(1, common::ByteSpan(keys.data(), c), {}, out);
    } else {
      result = write_stored(0, values, {}, out);
    }
  }
  values.clear();
  keys.clear();
  return result;
}

BlockReader::BlockReader(common::OwnedBytes source) : source_(std::move(source)) {}

common::IoResult<bool> BlockReader::read_block() {
  // Reset first, so a call that returns false or an error leaves an empty buffer at offset 0.
  buffer_.clear();
  offset_ = 0;
  if (source_.len() == 0) return false;
  if (source_.len() < 4) {
    return std::unexpected(common::IoError::simple_message(common::IoErrorKind::UnexpectedEof, "failed to read block_len"));
  }
  const auto block_len = common::load_le<std::uint32_t>(source_.data());
  if (block_len < 2) {
    // End marker (0) or the equivalent empty block (1): the rest is index data.
    source_ = common::OwnedBytes::empty();
    return false;
  }
  const std::size_t content_len = block_len - 1;
  // The source holds at least the 4 length bytes here, so the subtraction cannot wrap; the flag
  // byte and the whole content must follow.
  if (source_.len() - 4 < 1 + content_len) {
    return std::unexpected(
        common::IoError::simple_message(common::IoErrorKind::UnexpectedEof, "failed to read block content"));
  }
  const std::uint8_t flag = source_[4];
  const std::uint8_t* content = source_.data() + 5;
  if (flag == 1) {
    // The bound comes from the frame headers; when zstd cannot derive one, decompression gets 1
    // MiB of room and fails if the frame needs more.
    const unsigned long long bound = ZSTD_decompressBound(content, content_len);
    std::size_t room = kDefaultDecompressRoom;
    if (bound != ZSTD_CONTENTSIZE_ERROR) {
      if (bound > kMaxDecompressedBlockLen) return std::unexpected(block_corruption("zstd frame too large"));
      room = static_cast<std::size_t>(bound);
    }
    ZSTD_DCtx* ctx = thread_dctx();
    if (ctx == nullptr) {
      return std::unexpected(common::IoError::custom(common::IoErrorKind::Other, "zstd: cannot create a decompression context"));
    }
    buffer_.resize(room);
    const std::size_t n = ZSTD_decompressDCtx(ctx, buffer_.data(), room, content, content_len);
    if (ZSTD_isError(n)) {
      buffer_.clear();
      return std::unexpected(zstd_error(n));
    }
    // Shrinks the buffer from the room allowed to the bytes actually produced.
    buffer_.resize(n);
  } else {
    buffer_.assign(content, content + content_len);
  }
  // Skips the 4 length bytes, the flag and the content: length 1201 moves the source on by 1205
  // bytes.
  source_.advance(5 + content_len);
  return true;
}

}  // namespace sarvik::sstable
