/*
 * Writes and reads the fixed-size trailer at the end of a doc store. The trailer holds a 4-byte
 * version, the 8-byte offset where the skip index starts, and a compressor id byte at index 12.
 * Reading splits the file into body and footer, then checks the version and the id before
 * returning both.
 */
#include "sarvik/store/footer.hpp"

#include <array>
#include <cstring>
#include <string>

#include "sarvik/common/binary_serializable.hpp"

namespace sarvik {

common::IoResult<void> DocStoreFooter::serialize(common::Write& out) const {
  // Zero-initialised, so any bytes past index 12 are written as zero.
  std::array<std::uint8_t, SIZE_IN_BYTES> bytes{};
  const std::uint32_t version = kDocStoreVersion;
  std::memcpy(bytes.data(), &version, 4);
  std::memcpy(bytes.data() + 4, &offset, 8);
  bytes[12] = decompressor.id();
  return out.write_all(bytes);
}

common::IoResult<std::pair<DocStoreFooter, common::FileSlice>> DocStoreFooter::extract_footer(
    const common::FileSlice& file) {
  // Files shorter than the footer fail with UnexpectedEof instead of being read out of range.
  if (file.len() < SIZE_IN_BYTES) {
    return std::unexpected(common::IoError::custom(
        common::IoErrorKind::UnexpectedEof,
        "File corrupted. The file is smaller than Footer::SIZE_IN_BYTES (len=" + std::to_string(file.len()) + ")."));
  }
  auto [body, footer_slice] = file.split_from_end(SIZE_IN_BYTES);
  auto bytes = footer_slice.read_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  const auto version = common::load_le<std::uint32_t>(bytes->data());
  if (version != kDocStoreVersion) {
    return std::unexpected(common::IoError::invalid_data("actual doc store version: " + std::to_string(version) +
                                                         ", expected: " + std::to_string(kDocStoreVersion)));
  }
  auto decompressor = Decompressor::from_id((*bytes)[12]);
  if (!decompressor) return std::unexpected(decompressor.error());
  DocStoreFooter footer;
  footer.offset = common::load_le<std::uint64_t>(bytes->data() + 4);
  footer.decompressor = *decompressor;
  return std::pair{footer, body};
}

}  // namespace sarvik
