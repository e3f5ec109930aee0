/*
 * Maps compressor kinds to names and stored ids, and converts doc store blocks to and from their
 * stored form. With no compression a block is stored as is. With LZ4 it is stored as a 4-byte
 * header holding the uncompressed length, followed by one raw LZ4 block. Decompression checks the
 * announced length against the payload size and LZ4's input limit before allocating anything, and
 * requires the decoder to produce exactly that many bytes.
 */
#include "sarvik/store/compressors.hpp"

#include <lz4.h>

#include <cstring>

#include "sarvik/common/binary_serializable.hpp"

namespace sarvik {

namespace {

// Size of the uncompressed-length prefix in front of every LZ4 block.
constexpr std::size_t kLengthHeaderLen = 4;
// One LZ4 input byte expands to at most 255 output bytes (a match-length
// byte of 255); the constant covers the short sequences at the end.
constexpr std::uint64_t kLz4MaxExpansion = 255;
constexpr std::uint64_t kLz4ExpansionSlack = 64;
constexpr const char* kIncompleteBlockMessage = "doc store block not completely decompressed, data corruption";

}  // namespace

// An enum value not listed falls back to "none".
std::string_view compressor_name(Compressor c) {
  switch (c) {
    case Compressor::None: return "none";
    case Compressor::Lz4: return "lz4";
  }
  return "none";
}

std::expected<Compressor, std::string> compressor_from_name(std::string_view text) {
  if (text == "none") return Compressor::None;
  if (text == "lz4") return Compressor::Lz4;
  // Any name starting with zstd gets a message pointing to a feature, rather than the generic
  // unknown-variant one.
  if (text.starts_with("zstd")) {
    return std::unexpected(std::string("unsupported variant `zstd`, please enable Sarvik's `zstd-compression` feature"));
  }
  return std::unexpected("unknown variant `" + std::string(text) + "`, expected `none` or `lz4`");
}

// out is cleared and refilled on every call, so a caller can reuse one buffer for all blocks.
common::IoResult<void> compress_block(Compressor compressor, common::ByteSpan block, std::vector<std::uint8_t>& out) {
  out.clear();
  if (compressor == Compressor::None) {
    out.assign(block.begin(), block.end());
    return {};
  }
  // LZ4 takes int sizes, so blocks above LZ4_MAX_INPUT_SIZE are refused before any cast.
  if (block.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) {
    return std::unexpected(common::IoError::invalid_data("LZ4 cannot compress a block of " +
                                                         std::to_string(block.size()) + " bytes"));
  }
  // Reserves room after the header for the compressed bytes; the vector is trimmed to the size
  // actually written below.
  const auto reserved = static_cast<std::size_t>(lz4_reserved_len(block.size()));
  out.resize(kLengthHeaderLen + reserved);
  const int written = LZ4_compress_default(reinterpret_cast<const char*>(block.data()),
                                           reinterpret_cast<char*>(out.data() + kLengthHeaderLen),
                                           static_cast<int>(block.size()), static_cast<int>(reserved));
  if (written <= 0) {
    return std::unexpected(common::IoError::invalid_data("LZ4 compression of a block of " +
                                                         std::to_string(block.size()) + " bytes failed"));
  }
  out.resize(kLengthHeaderLen + static_cast<std::size_t>(written));
  // The cast cannot truncate, since the size was checked against LZ4_MAX_INPUT_SIZE above.
  const auto len = static_cast<std::uint32_t>(block.size());
  std::memcpy(out.data(), &len, sizeof len);
  return {};
}

// Id 0 maps to none and id 1 to LZ4; any other id is rejected as invalid data.
common::IoResult<Decompressor> Decompressor::from_id(std::uint8_t id) {
  switch (id) {
    case 0: return Decompressor(Compressor::None);
    case 1: return Decompressor(Compressor::Lz4);
    default: return std::unexpected(common::IoError::invalid_data("unknown compressor id " + std::to_string(id)));
  }
}

common::IoResult<common::OwnedBytes> Decompressor::decompress(const common::OwnedBytes& stored) const {
  // Uncompressed blocks are returned as stored, with no length header.
  if (compressor_ == Compressor::None) return stored;
  if (stored.len() < kLengthHeaderLen) {
    return std::unexpected(common::IoError::invalid_data(
        "doc store block of " + std::to_string(stored.len()) + " bytes is too short for its LZ4 length"));
  }
  const auto announced = common::load_le<std::uint32_t>(stored.data());
  const std::size_t payload = stored.len() - kLengthHeaderLen;
  // Rejects announced lengths the payload could not expand to, before allocating them. For
  // example, a 10-byte payload may announce at most 10 * 255 + 64 = 2614 bytes.
  if (announced > payload * kLz4MaxExpansion + kLz4ExpansionSlack ||
      announced > static_cast<std::uint32_t>(LZ4_MAX_INPUT_SIZE)) {
    return std::unexpected(common::IoError::invalid_data(kIncompleteBlockMessage));
  }
  // The payload size must also fit LZ4's int-sized input argument.
  if (payload > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) {
    return std::unexpected(common::IoError::invalid_data("doc store block of " + std::to_string(stored.len()) +
                                                         " bytes is larger than an LZ4 block can be"));
  }
  std::vector<std::uint8_t> out(announced);
  // LZ4 refuses a zero-sized destination pointer on some inputs; give it a byte of room.
  char spare = 0;
  // With an announced length of 0 the vector has no storage, so a one-byte local serves as the
  // destination while the capacity passed stays 0.
  char* dst = out.empty() ? &spare : reinterpret_cast<char*>(out.data());
  const int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(stored.data() + kLengthHeaderLen), dst,
                                          static_cast<int>(payload), static_cast<int>(announced));
  // Negative results are decoding errors; their magnitude goes into the message.
  if (decoded < 0) {
    return std::unexpected(common::IoError::invalid_data("LZ4 block does not decode (error at input byte " +
                                                         std::to_string(-decoded) + ")"));
  }
  // A valid stream that stops short of the announced length is also treated as corruption.
  if (static_cast<std::uint32_t>(decoded) != announced) {
    return std::unexpected(common::IoError::invalid_data(kIncompleteBlockMessage));
  }
  return common::OwnedBytes(std::move(out));
}

}  // namespace sarvik
