#pragma once
// The document store's block compression: `Compressor` (the index setting,
// writing side) and `Decompressor` (chosen by the id in a store's footer).
//
// Stored block, by compressor:
// | compressor | id | stored bytes                                              |
// |------------|----|-----------------------------------------------------------|
// | none       | 0  | the uncompressed block unchanged                          |
// | lz4        | 1  | u32 LE length of the uncompressed block, then the block   |
// |            |    | in the LZ4 block format (no frame)                        |

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "sarvik/common/io_error.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik {

/// How the blocks of a new store are compressed ("docstore_compression").
enum class Compressor : std::uint8_t {
  None = 0,
  Lz4 = 1,
};

/// The id written in the store footer: 0 none, 1 lz4.
[[nodiscard]] constexpr std::uint8_t compressor_id(Compressor c) { return static_cast<std::uint8_t>(c); }
/// The setting's text: "none" or "lz4".
[[nodiscard]] std::string_view compressor_name(Compressor c);
/// Reads the setting's text. "none" and "lz4" are the accepted values; a text
/// of 4 or more bytes beginning with "zstd" fails with "unsupported variant
/// `zstd`, please enable Sarvik's `zstd-compression` feature"; anything else
/// fails with "unknown variant `{text}`, expected `none` or `lz4`".
[[nodiscard]] std::expected<Compressor, std::string> compressor_from_name(std::string_view text);

/// The size the LZ4 form of a block of `len` bytes is given to compress into
/// (after its 4-byte length): 20 + len x 1.1.
[[nodiscard]] constexpr std::uint64_t lz4_reserved_len(std::uint64_t len) { return 20 + len * 55 / 50; }

/// Replaces `out` with the stored form of `block`. An LZ4 encoder failure (a
/// block larger than LZ4 takes) is an invalid-data error.
[[nodiscard]] common::IoResult<void> compress_block(Compressor compressor, common::ByteSpan block,
                                                    std::vector<std::uint8_t>& out);

/// The reading side of a store's compression.
class Decompressor {
 public:
  explicit constexpr Decompressor(Compressor compressor) : compressor_(compressor) {}

  /// 0 none, 1 lz4; any other id is a damaged store: invalid data
  /// "unknown compressor id {id}".
  [[nodiscard]] static common::IoResult<Decompressor> from_id(std::uint8_t id);

  [[nodiscard]] std::uint8_t id() const { return compressor_id(compressor_); }
  [[nodiscard]] Compressor compressor() const { return compressor_; }

  /// The uncompressed block of a stored block. none: the same bytes (no copy).
  /// lz4: fewer than 4 bytes, LZ4 data that does not decode, or data that
  /// decodes to another length than announced are invalid data (the last one
  /// "doc store block not completely decompressed, data corruption"). The
  /// announced length is trusted only as far as LZ4 can expand the bytes
  /// given, so a damaged length never drives a large allocation.
  [[nodiscard]] common::IoResult<common::OwnedBytes> decompress(const common::OwnedBytes& stored) const;

  friend constexpr bool operator==(Decompressor, Decompressor) = default;

 private:
  Compressor compressor_;
};

}  // namespace sarvik
