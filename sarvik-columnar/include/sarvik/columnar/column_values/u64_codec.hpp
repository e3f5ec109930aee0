#pragma once
// A block of u64 column values: a statistics header and the values encoded
// with the smallest of the allowed codecs. Numeric, boolean, date and row
// offset values are stored through their order-preserving u64 image.
//
// | bytes | content                                          |
// |-------|--------------------------------------------------|
// | 1     | CodecType code: Bitpacked 0, Linear 1, Blockwise 2 |
// | 4-40  | ColumnStats (stats.hpp)                          |
// | rest  | codec body                                       |
//
// Codec bodies (packed areas are little-endian bit streams of exactly
// ceil(n * w / 8) bytes; w is 0 to 56 or 64):
//   Bitpacked        packed codes (v - min) / gcd, w = num_bits(amplitude)
//   Linear           VInt slope, VInt intercept, u8 w, packed residuals v_i - line(i)
//   BlockwiseLinear  packed residuals of blocks of 512 normalised values
//                    (v - min) / gcd, block after block; per block VInt slope,
//                    VInt intercept, u8 w_k; u32 byte length of those metas

#include <cstdint>
#include <memory>
#include <span>

#include "sarvik/columnar/column_values/column_values.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::columnar {

enum class CodecType : std::uint8_t {
  Bitpacked = 0,
  Linear = 1,
  BlockwiseLinear = 2,
};

/// Codecs of column values: bit-packed or blockwise linear, whichever is smaller.
inline constexpr CodecType kColumnValuesCodecs[] = {CodecType::Bitpacked, CodecType::BlockwiseLinear};
/// Codecs of multivalued start offsets: bit-packed or one line.
inline constexpr CodecType kStartOffsetCodecs[] = {CodecType::Bitpacked, CodecType::Linear};

/// The writer's error when no codec of the list applies (kind invalid data).
inline constexpr const char* kNoApplicableCodecMessage = "No available applicable codec.";
/// The reader's error for a missing or unknown codec byte (kind invalid data).
inline constexpr const char* kFailedToReadCodecTypeMessage = "Failed to read codec type";

/// Writes `values` with the codec of `codecs` whose estimated size is
/// smallest (the earlier one on a tie). Walks `values` twice. No applicable
/// codec: invalid data "No available applicable codec.", nothing written.
/// Writer errors propagate.
[[nodiscard]] common::IoResult<void> serialize_u64_based_column_values(const Iterable<std::uint64_t>& values,
                                                                       std::span<const CodecType> codecs,
                                                                       common::Write& output);

/// Opens a block written by `serialize_u64_based_column_values` as a column of
/// T, each value the inverse image of the decoded u64. Instantiated for
/// std::uint64_t, std::uint32_t, std::int64_t, double, bool and common::DateTime.
/// Damaged bytes give an input/output error (invalid data or unexpected end
/// of input), found here and never later while reading values.
template <class T>
[[nodiscard]] common::IoResult<SharedColumnValues<T>> load_u64_based_column_values(common::OwnedBytes bytes);

}  // namespace sarvik::columnar
