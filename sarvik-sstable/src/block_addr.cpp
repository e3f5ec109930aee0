/*
 * Stores the byte range and first ordinal of every block compactly, and answers lookups by block
 * number or by ordinal. `BlockAddrStoreWriter` buffers addresses into groups. Each full group, and
 * the last partial one at `serialize`, gets a fixed-size metadata record with a reference start, a
 * reference ordinal and a fitted slope per series, plus bit-packed deviations of each later block
 * from those lines. The store is a u64 length of the records, the records, then the packed bits of
 * every group. `BlockAddrStore` checks that layout when opened, then decodes single blocks or
 * binary-searches by ordinal without unpacking whole groups.
 */
#include "block_addr.hpp"

#include <algorithm>
#include <limits>

#include "sarvik/bitpacker/bit_packer.hpp"
#include "sarvik/bitpacker/compute_num_bits.hpp"
#include "sarvik/bitpacker/read_bits.hpp"
#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/common/panic.hpp"
#include "sarvik/sstable/error.hpp"

namespace sarvik::sstable {

namespace {

using bitpacker::read_bits;

// Bias that lets a signed deviation fit an unsigned field of `width` bits: width 4 gives 8, so
// deviations -7..7 are stored as 1..15; width 0 stores nothing.
std::uint64_t shift_of(std::uint8_t width) { return width == 0 ? 0 : std::uint64_t{1} << (width - 1); }

struct Point {
  std::uint64_t index;
  std::uint64_t value;
};

// The slope of a line through the points: the mean slope of the points with
// the smallest and the largest value / index ratio (index 0 skipped).
std::uint32_t find_best_slope(const std::vector<Point>& points) {
  Point min_pt{1, 0};
  Point max_pt{1, 0};
  std::uint32_t min_ratio = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t max_ratio = 0;
  for (const Point& p : points) {
    if (p.index == 0) continue;
    const auto ratio = static_cast<std::uint32_t>(p.value / p.index);
    // With `<=` and `>=`, the last point among equal ratios wins. E.g. (1, 4000), (2, 8100), (3,
    // 12000) have ratios 4000, 4050 and 4000, so min is (3, 12000) and max is (2, 8100).
    if (ratio <= min_ratio) {
      min_ratio = ratio;
      min_pt = p;
    }
    if (ratio >= max_ratio) {
      max_ratio = ratio;
      max_pt = p;
    }
  }
  const std::uint64_t index_sum = min_pt.index + max_pt.index;
  // Rounds to nearest: (12000 + 8100 + 2) / 5 = 4020. With no point past index 0, both points stay
  // {1, 0} and the slope is 0.
  return static_cast<std::uint32_t>((min_pt.value + max_pt.value + index_sum / 2) / index_sum);
}

// Bits for the deviations of the points from the line: one more than the
// largest deviation needs, so that shifted values are never negative.
std::uint8_t deviation_bits(const std::vector<Point>& points, std::uint32_t slope) {
  std::uint64_t max_dev = 0;
  for (const Point& p : points) {
    if (p.index == 0) continue;
    const std::uint64_t line = std::uint64_t{slope} * p.index;
    max_dev = std::max(max_dev, p.value >= line ? p.value - line : line - p.value);
  }
  // If the largest deviation needs 3 bits, width is 4 and the bias 8, so deviations -5..5 pack as
  // 3..13; a width over the reader's limit panics.
  const std::uint8_t width = bitpacker::compute_num_bits(max_dev) + 1;
  common::check(width <= bitpacker::kMaxReadBitsWidth, "block address deviation width <= 56");
  return width;
}

std::uint64_t packed_value(const Point& p, std::uint32_t slope, std::uint8_t width) {
  // Every deviation is below the bias, so the unsigned result stays in 0..2^width - 1 even when
  // the point lies under the line.
  return p.value + shift_of(width) - std::uint64_t{slope} * p.index;
}

}  // namespace

// Writes the 36-byte record in the order `deserialize` reads it: three u64, two u32, two one-byte
// widths and a u16 block_len.
void BlockAddrBlockMetadata::serialize(std::vector<std::uint8_t>& out) const {
  common::append_le(out, offset);
  common::append_le(out, ref_block_addr_start);
  common::append_le(out, ref_first_ordinal);
  common::append_le(out, range_slope);
  common::append_le(out, ordinal_slope);
  common::append_le(out, num_bits_ordinal);
  common::append_le(out, num_bits_range);
  common::append_le(out, block_len);
}

BlockAddrBlockMetadata BlockAddrBlockMetadata::deserialize(common::ByteSpan bytes) {
  common::check(bytes.size() >= kBlockAddrBlockMetadataLen, "block address meta of 36 bytes");
  const std::uint8_t* p = bytes.data();
  BlockAddrBlockMetadata m;
  m.offset = common::load_le<std::uint64_t>(p);
  m.ref_block_addr_start = common::load_le<std::uint64_t>(p + 8);
  m.ref_first_ordinal = common::load_le<std::uint64_t>(p + 16);
  m.range_slope = common::load_le<std::uint32_t>(p + 24);
  m.ordinal_slope = common::load_le<std::uint32_t>(p + 28);
  m.num_bits_ordinal = p[32];
  m.num_bits_range = p[33];
  m.block_len = common::load_le<std::uint16_t>(p + 34);
  return m;
}

std::uint64_t BlockAddrBlockMetadata::packed_len() const {
  // block_len entries of `entry_bits()` bits, plus the range field holding the end of the last
  // block, rounded up to whole bytes; e.g. block_len 3, 10-bit entries and a 6-bit range field
  // take 36 bits, which is 5 bytes.
  const std::uint64_t bits = std::uint64_t{block_len} * entry_bits() + num_bits_range;
  return (bits + 7) / 8;
}

std::optional<BlockAddr> BlockAddrBlockMetadata::deserialize_block_addr(common::ByteSpan packed,
                                                                        std::size_t inner) const {
  const std::uint64_t e = entry_bits();
  // `inner` runs from 0 to block_len, so a group of n blocks (block_len n - 1) accepts n
  // positions; the next check keeps every bit read inside `packed`.
  if (inner > block_len) return std::nullopt;
  if ((inner * e + num_bits_range + 7) / 8 > packed.size()) return std::nullopt;
  const std::uint64_t sr = shift_of(num_bits_range);
  BlockAddr addr;
  std::uint64_t start = ref_block_addr_start;
  std::uint64_t first_ordinal = ref_first_ordinal;
  // Block 0 is the reference and has no entry. Entry j (from 1) starts at bit (j - 1) *
  // entry_bits(), with the range deviation before the ordinal deviation. E.g. start 1000, slope
  // 4020, range width 4 and a stored 13 give block 1 the start 1000 + 4020 + 13 - 8 = 5025.
  if (inner > 0) {
    const std::uint64_t bit = (inner - 1) * e;
    start = ref_block_addr_start + std::uint64_t{range_slope} * inner + read_bits(packed, bit, num_bits_range) - sr;
    first_ordinal = first_ordinal_of(packed, inner);
  }
  // A block ends at the next range point, at bit inner * entry_bits(): the start of block inner +
  // 1, or for the last block the end packed after the final entry.
  const std::uint64_t end = ref_block_addr_start + std::uint64_t{range_slope} * (inner + 1) +
                            read_bits(packed, inner * e, num_bits_range) - sr;
  addr.byte_range = common::ByteRange{start, end};
  addr.first_ordinal = first_ordinal;
  return addr;
}

std::uint64_t BlockAddrBlockMetadata::first_ordinal_of(common::ByteSpan packed, std::size_t inner) const {
  // Needs inner >= 1; the ordinal field follows the range field inside entry inner.
  const std::uint64_t bit = (inner - 1) * entry_bits() + num_bits_range;
  return ref_first_ordinal + std::uint64_t{ordinal_slope} * inner + read_bits(packed, bit, num_bits_ordinal) -
         shift_of(num_bits_ordinal);
}

void BlockAddrStoreWriter::write_block_meta(const BlockAddr& addr) {
  buffer_addrs_.push_back(addr);
  // A full group is encoded at once; a partial remainder waits for `serialize`.
  if (buffer_addrs_.size() == kStoreBlockSize) flush_block();
}

void BlockAddrStoreWriter::flush_block() {
  // An empty buffer writes no group, so the final flush after an exact multiple of the group size
  // adds nothing.
  if (buffer_addrs_.empty()) return;
  const std::size_t n = buffer_addrs_.size();
  const std::uint64_t ref_start = buffer_addrs_.front().byte_range.start;
  const std::uint64_t ref_ord = buffer_addrs_.front().first_ordinal;

  std::vector<Point> range_points;
  std::vector<Point> ord_points;
  range_points.reserve(n + 1);
  ord_points.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    range_points.push_back({j, buffer_addrs_[j].byte_range.start - ref_start});
    ord_points.push_back({j, buffer_addrs_[j].first_ordinal - ref_ord});
  }
  // One extra range point, index n, carries the end of the last block; every other block's end is
  // taken as the next block's start.
  range_points.push_back({n, buffer_addrs_.back().byte_range.end - ref_start});

  BlockAddrBlockMetadata meta;
  // The group's packed bits start at the byte length `addrs_` has before this group is appended.
  meta.offset = addrs_.size();
  meta.ref_block_addr_start = ref_start;
  meta.ref_first_ordinal = ref_ord;
  meta.range_slope = find_best_slope(range_points);
  meta.ordinal_slope = find_best_slope(ord_points);
  meta.num_bits_range = deviation_bits(range_points, meta.range_slope);
  meta.num_bits_ordinal = deviation_bits(ord_points, meta.ordinal_slope);
  // block_len counts the blocks after the reference, matching the n - 1 entries packed below.
  meta.block_len = static_cast<std::uint16_t>(n - 1);
  meta.serialize(block_metas_);

  common::VecWriter out(std::move(addrs_));
  bitpacker::BitPacker packer;
  // In-memory writes never fail.
  for (std::size_t j = 1; j < n; ++j) {
    (void)packer.write(packed_value(range_points[j], meta.range_slope, meta.num_bits_range), meta.num_bits_range, out);
    (void)packer.write(packed_value(ord_points[j], meta.ordinal_slope, meta.num_bits_ordinal), meta.num_bits_ordinal,
                       out);
  }
  (void)packer.write(packed_value(range_points[n], meta.range_slope, meta.num_bits_range), meta.num_bits_range, out);
  (void)packer.flush(out);
  // `addrs_` was moved into the writer so the new bits append to it; taking it back restores the
  // accumulated bytes.
  addrs_ = out.take();
  buffer_addrs_.clear();
}

common::IoResult<void> BlockAddrStoreWriter::serialize(common::Write& out) {
  // Encodes any partial last group, so this belongs after the last `write_block_meta`.
  flush_block();
  std::vector<std::uint8_t> len;
  common::append_le<std::uint64_t>(len, block_metas_.size());
  if (auto r = out.write_all(len); !r) return r;
  if (auto r = out.write_all(block_metas_); !r) return r;
  return out.write_all(addrs_);
}

common::IoResult<BlockAddrStore> BlockAddrStore::open(common::OwnedBytes bytes) {
  if (bytes.len() < 8) return std::unexpected(sstable_corruption());
  const auto meta_len = common::load_le<std::uint64_t>(bytes.data());
  // The records must fit after the length, divide into whole 36-byte records and give at least one
  // group, which `binary_search_ord` relies on.
  if (meta_len > bytes.len() - 8 || meta_len % kBlockAddrBlockMetadataLen != 0 || meta_len == 0) {
    return std::unexpected(sstable_corruption());
  }
  auto [metas, addrs] = bytes.slice({8, bytes.len()}).split(static_cast<std::size_t>(meta_len));
  BlockAddrStore store(std::move(metas), std::move(addrs));
  for (std::size_t g = 0; g < store.num_groups(); ++g) {
    const BlockAddrBlockMetadata m = store.meta(g);
    // Rejects widths the bit reader cannot read and groups whose packed bits would run past the
    // address bytes, so later lookups stay inside the store.
    if (m.num_bits_range > bitpacker::kMaxReadBitsWidth || m.num_bits_ordinal > bitpacker::kMaxReadBitsWidth ||
        m.offset > store.addr_bytes_.len() || m.packed_len() > store.addr_bytes_.len() - m.offset) {
      return std::unexpected(sstable_corruption());
    }
  }
  return store;
}

BlockAddrBlockMetadata BlockAddrStore::meta(std::size_t group) const {
  return BlockAddrBlockMetadata::deserialize(block_meta_bytes_.as_slice().subspan(group * kBlockAddrBlockMetadataLen));
}

std::optional<BlockAddr> BlockAddrStore::get(std::uint64_t block_id) const {
  // E.g. block_id 2 * kStoreBlockSize + 5 is position 5 of group 2; a position past that group's
  // block_len gives none.
  const std::uint64_t group = block_id / kStoreBlockSize;
  if (group >= num_groups()) return std::nullopt;
  const BlockAddrBlockMetadata m = meta(static_cast<std::size_t>(group));
  return m.deserialize_block_addr(addr_bytes_.as_slice().subspan(m.offset),
                                  static_cast<std::size_t>(block_id % kStoreBlockSize));
}

std::pair<std::uint64_t, BlockAddr> BlockAddrStore::binary_search_ord(std::uint64_t ord) const {
  // The last group whose first block starts at or before `ord` (group 0 when none does).
  std::size_t lo = 0;
  // `open` guarantees at least one group, so this cannot wrap.
  std::size_t hi = num_groups() - 1;
  while (lo < hi) {
    // Rounding mid up means `lo = mid` always moves `lo`, so the loop ends.
    const std::size_t mid = lo + (hi - lo + 1) / 2;
    if (meta(mid).ref_first_ordinal <= ord) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  const std::size_t group = lo;
  const BlockAddrBlockMetadata m = meta(group);
  const common::ByteSpan packed = addr_bytes_.as_slice().subspan(m.offset);
  // Inside the group, the last block whose first ordinal is at most `ord`.
  std::size_t inner_lo = 0;
  std::size_t inner_hi = m.block_len;
  while (inner_lo < inner_hi) {
    // mid is at least 1 here, so `first_ordinal_of` never gets position 0; block 0's ordinal is
    // the reference the group search already compared.
    const std::size_t mid = inner_lo + (inner_hi - inner_lo + 1) / 2;
    if (m.first_ordinal_of(packed, mid) <= ord) {
      inner_lo = mid;
    } else {
      inner_hi = mid - 1;
    }
  }
  const std::uint64_t block_id = group * kStoreBlockSize + inner_lo;
  // Checked when the store was opened: every block of a group decodes.
  return {block_id, *m.deserialize_block_addr(packed, inner_lo)};
}

}  // namespace sarvik::sstable
