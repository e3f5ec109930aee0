#pragma once
// `ColumnarSerializer`: lays columns back to back and closes the columnar
// file with its directory and trailer. Used by the writer and the merge.
//
// Columnar file (little-endian; offsets from the first byte):
// | part             | size | content                                           |
// |------------------|------|---------------------------------------------------|
// | columns          | var  | every column's bytes in directory key order       |
// | directory        | D    | byte-range sorted-string table, one key per column |
// | directory length | 8    | u64 D                                             |
// | row count        | 4    | u32 number of rows                                |
// | format version   | 4    | u32 1                                             |
// | magic            | 4    | 02 71 77 42                                       |
//
// Directory key: the name (each byte 0 replaced by '0'), 0x00, the type code;
// value: the column's byte range [start, end).
//
// Column layouts (each ends with u32 lengths so it can be split from the end):
//   numeric (I64 U64 F64 Bool DateTime): [column index][u64 values][u32 index length]
//   IP (IpAddr):   [column index][compact-space u128 values][u32 index length]
//   dictionary (Bytes Str): [key-only sorted-string dictionary][column index]
//                  [u64 term ordinals][u32 index length][u32 dictionary length]

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "sarvik/columnar/column_type.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::columnar {

/// Format version written in the trailer.
inline constexpr std::uint32_t kColumnarFormatVersion = 1;
/// The magic bytes that end every columnar file.
inline constexpr std::array<std::uint8_t, 4> kColumnarMagic = {0x02, 0x71, 0x77, 0x42};
/// directory length (8) + row count (4) + version (4) + magic (4).
inline constexpr std::size_t kColumnarTrailerLen = 20;

/// The last 8 bytes of a columnar file: version 1 and the magic.
[[nodiscard]] std::array<std::uint8_t, 8> footer();

/// Builds the directory key of (name, type) into `key`.
void prepare_key(std::string_view column_name, ColumnType type, std::vector<std::uint8_t>& key);

class ColumnarSerializer;

/// The writer of one column: every byte written through it belongs to the column.
class ColumnSerializer final : public common::Write {
 public:
  [[nodiscard]] common::IoResult<std::size_t> write(common::ByteSpan bytes) override;
  [[nodiscard]] common::IoResult<void> write_all(common::ByteSpan bytes) override;
  [[nodiscard]] common::IoResult<void> flush() override;
  /// Enters the column's key and byte range into the directory.
  [[nodiscard]] common::IoResult<void> finalize();

 private:
  friend class ColumnarSerializer;
  ColumnSerializer(ColumnarSerializer& parent, std::uint64_t start) : parent_(parent), start_(start) {}
  ColumnarSerializer& parent_;
  std::uint64_t start_;
};

class ColumnarSerializer {
 public:
  explicit ColumnarSerializer(common::Write& output);
  ~ColumnarSerializer();

  /// Starts a column; columns come in strictly increasing key order.
  [[nodiscard]] ColumnSerializer start_column(std::string_view column_name, ColumnType type);
  /// Writes directory and trailer, then flushes the output.
  [[nodiscard]] common::IoResult<void> finalize(std::uint32_t num_rows);

 private:
  friend class ColumnSerializer;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sarvik::columnar
