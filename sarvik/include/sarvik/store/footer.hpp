#pragma once
// The 28-byte footer that closes a document store (before the managed
// directory's own file footer).
//
// | offset | size | field                                          |
// |--------|------|------------------------------------------------|
// | 0      | 4    | u32 LE format version, 1                       |
// | 4      | 8    | u64 LE offset of the skip index (= data length) |
// | 12     | 1    | u8 compressor id (0 none, 1 lz4)               |
// | 13     | 15   | zero bytes, not read                           |

#include <cstddef>
#include <cstdint>
#include <utility>

#include "sarvik/common/file_slice.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/store/compressors.hpp"

namespace sarvik {

/// The only store format version.
inline constexpr std::uint32_t kDocStoreVersion = 1;

struct DocStoreFooter {
  /// u32 version + u64 offset + u8 compressor id + 15 padding bytes.
  static constexpr std::size_t SIZE_IN_BYTES = 28;

  std::uint64_t offset = 0;
  Decompressor decompressor{Compressor::None};

  /// Writes the 28 bytes; the writer's error is returned.
  [[nodiscard]] common::IoResult<void> serialize(common::Write& out) const;
  /// Splits a store body into (footer, everything before it). A body under 28
  /// bytes is unexpected end of input "File corrupted. The file is smaller
  /// than Footer::SIZE_IN_BYTES (len={len})."; a version other than 1 is
  /// invalid data "actual doc store version: {version}, expected: 1"; an
  /// unknown compressor id is invalid data "unknown compressor id {id}".
  [[nodiscard]] static common::IoResult<std::pair<DocStoreFooter, common::FileSlice>> extract_footer(
      const common::FileSlice& file);
};

}  // namespace sarvik
