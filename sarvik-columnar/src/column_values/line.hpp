#pragma once
// `Line`: a 32.32 fixed-point line over row positions, the model of the
// linear and blockwise-linear codecs. Serialized as VInt slope, VInt intercept.

#include <cstdint>
#include <span>
#include <vector>

#include "sarvik/columnar/column_values/column_values.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/vint.hpp"

namespace sarvik::columnar {

struct Line {
  /// Rise per row in 1/2^32 units; above 2^63 the line descends.
  std::uint64_t slope = 0;
  std::uint64_t intercept = 0;

  /// intercept + ((x * slope) as a signed number >> 32), all wrapping.
  [[nodiscard]] std::uint64_t eval(std::uint32_t x) const {
    const auto product = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) * slope);
    return intercept + static_cast<std::uint64_t>(product >> 32);
  }

  /// The line through the first and last value whose intercept leaves every
  /// residual y_i - eval(i) non-negative (wrapping). `values` is not empty.
  [[nodiscard]] static Line train(const ColumnValues<std::uint64_t>& values);
  /// `train` over an array (the codecs' 512-value buffers).
  [[nodiscard]] static Line train(std::span<const std::uint64_t> values);

  [[nodiscard]] std::uint64_t num_bytes() const {
    return common::VInt::encoded_len(slope) + common::VInt::encoded_len(intercept);
  }
  void serialize_into(std::vector<std::uint8_t>& out) const {
    common::VInt::serialize_into_vec(slope, out);
    common::VInt::serialize_into_vec(intercept, out);
  }
  [[nodiscard]] static common::IoResult<Line> deserialize(common::ByteSpan& reader);

  friend bool operator==(const Line&, const Line&) = default;
};

}  // namespace sarvik::columnar
