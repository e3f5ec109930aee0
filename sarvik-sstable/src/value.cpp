/*
 * Turns contiguous byte ranges into block values and back. The writer keeps them as boundaries
 * (the first start, then each end) and encodes a LEB128 boundary count, the first boundary and the
 * gaps between boundaries. The reader rebuilds the ranges, reports damaged input as block
 * corruption and returns how many bytes it consumed.
 */
#include "sarvik/sstable/value.hpp"

#include <algorithm>
#include <string>

#include "sarvik/common/panic.hpp"
#include "sarvik/sstable/error.hpp"
#include "vint.hpp"

namespace sarvik::sstable {

void RangeValueWriter::write(const common::ByteRange& range) {
  // Only the first range adds its start, and every later range must begin where the previous one
  // ended: [10,15) and [15,20) give boundaries 10, 15, 20, which encode as 03 0A 05 05.
  if (boundaries_.empty()) {
    boundaries_.push_back(range.start);
  } else {
    common::check(boundaries_.back() == range.start, "range.start == last boundary");
  }
  boundaries_.push_back(range.end);
}

void RangeValueWriter::serialize_block(std::vector<std::uint8_t>& out) const {
  vint::serialize_into_vec(boundaries_.size(), out);
  if (boundaries_.empty()) return;
  vint::serialize_into_vec(boundaries_.front(), out);
  for (std::size_t i = 1; i < boundaries_.size(); ++i) {
    vint::serialize_into_vec(boundaries_[i] - boundaries_[i - 1], out);
  }
}

common::IoResult<std::size_t> RangeValueReader::load(common::ByteSpan data) {
  values_.clear();
  common::ByteSpan rest = data;
  const auto count = vint::deserialize_read(rest);
  if (!count) return std::unexpected(block_corruption("range count"));
  if (*count == 0) return data.size() - rest.size();
  // Every length takes at least one byte; a larger count cannot be right.
  if (*count - 1 > rest.size()) return std::unexpected(block_corruption("range count past the block"));
  auto start = vint::deserialize_read(rest);
  if (!start) return std::unexpected(block_corruption("range start"));
  // The count is of boundaries, so it yields count - 1 ranges; a count of 1 reads a start and
  // yields none.
  values_.reserve(static_cast<std::size_t>(*count - 1));
  std::uint64_t pos = *start;
  for (std::uint64_t i = 1; i < *count; ++i) {
    const auto len = vint::deserialize_read(rest);
    if (!len) return std::unexpected(block_corruption("range length"));
    if (*len > std::numeric_limits<std::uint64_t>::max() - pos) {
      return std::unexpected(block_corruption("range past 2^64"));
    }
    values_.push_back(common::ByteRange{pos, pos + *len});
    pos += *len;
  }
  return data.size() - rest.size();
}

}  // namespace sarvik::sstable
