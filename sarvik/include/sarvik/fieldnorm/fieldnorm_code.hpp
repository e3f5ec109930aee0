#pragma once
// The field-norm id: a one-byte logarithmic class of a field's length in a
// document (its token count, or its value count for non-text fields).

#include <algorithm>
#include <array>
#include <cstdint>

namespace sarvik {

namespace fieldnorm_detail {

// Ids 0..40 are exact; above, runs of 8 ids whose step doubles from run to
// run: id 41 + 8k + (j - 1) is 24 + 2^(k+4) + j * 2^(k+1). The last run
// (k = 26) has 7 ids, which ends the table at 2,013,265,944 < 2^31.
constexpr std::array<std::uint32_t, 256> make_lengths() {
  std::array<std::uint32_t, 256> lengths{};
  for (std::uint32_t id = 0; id <= 40; ++id) lengths[id] = id;
  for (std::uint32_t id = 41; id < 256; ++id) {
    const std::uint32_t k = (id - 41) / 8;
    const std::uint32_t j = (id - 41) % 8 + 1;
    lengths[id] = 24 + (std::uint32_t{1} << (k + 4)) + j * (std::uint32_t{1} << (k + 1));
  }
  return lengths;
}

}  // namespace fieldnorm_detail

/// The length of each field-norm id, strictly increasing.
inline constexpr std::array<std::uint32_t, 256> FIELDNORM_LENGTHS = fieldnorm_detail::make_lengths();

/// The table length of a field-norm id.
[[nodiscard]] constexpr std::uint32_t fieldnorm_id_to_length(std::uint8_t id) { return FIELDNORM_LENGTHS[id]; }

/// The largest id whose table length is at most `length` (every length from
/// 2,013,265,944 up gives 255).
[[nodiscard]] constexpr std::uint8_t length_to_fieldnorm_id(std::uint32_t length) {
  const auto it = std::upper_bound(FIELDNORM_LENGTHS.begin(), FIELDNORM_LENGTHS.end(), length);
  return static_cast<std::uint8_t>(it - FIELDNORM_LENGTHS.begin() - 1);
}

}  // namespace sarvik
