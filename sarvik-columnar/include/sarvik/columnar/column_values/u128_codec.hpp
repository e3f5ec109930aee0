#pragma once
// Address columns: 128-bit values stored with the compact-space codec, which
// cuts the stretches of the number space that hold no value (blanks) and
// bit-packs each value's small consecutive code.
//
// | bytes  | content                                                    |
// |--------|------------------------------------------------------------|
// | 1-5    | VInt number of values                                      |
// | 1      | codec code: 1 (compact space)                              |
// | n*w/8  | packed compact codes, row order, width w = num_bits(amplitude) |
// | L      | footer: u64 0 (flags); VIntU128 min; VIntU128 max;         |
// |        | VIntU128 number of values; u8 w; VInt number of ranges,    |
// |        | per range VIntU128 (start - previous end), VIntU128 (end - start) |
// | 4      | u32 L, the footer's byte length                            |

#include <cstdint>

#include "sarvik/columnar/column_values/column_values.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/ip_addr.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::columnar {

/// The codec byte of compact-space columns, the only 128-bit codec.
inline constexpr std::uint8_t kCompactSpaceCodecCode = 1;

/// Writes the address column `values` (walked twice). Writer errors propagate.
[[nodiscard]] common::IoResult<void> serialize_column_values_u128(const Iterable<common::Ipv6Addr>& values,
                                                                  common::Write& output);

/// Opens an address column as addresses. Damaged bytes give an input/output
/// error here, never a fault while reading values.
[[nodiscard]] common::IoResult<SharedColumnValues<common::Ipv6Addr>> open_u128_mapped(common::OwnedBytes bytes);

/// Opens an address column as its compact codes (1 .. amplitude), whose order
/// is the addresses' order.
[[nodiscard]] common::IoResult<SharedColumnValues<std::uint64_t>> open_u128_as_compact_u64(common::OwnedBytes bytes);

}  // namespace sarvik::columnar
