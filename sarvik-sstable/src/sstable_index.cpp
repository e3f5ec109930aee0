/*
 * Builds and reads the index that maps keys and term ordinals to data blocks.
 * `SSTableIndexBuilder` collects each block's last key, possibly shortened, and its address. It
 * then writes an FST from key to block number, followed by a block address store, which
 * `SSTableIndexV3` loads back. The version-2 index is itself a table of `IndexSSTable` kind, read
 * whole into a sorted vector. `SSTableIndex` sends each lookup to the form it holds; the
 * single-block form answers block 0.
 */
#include "sarvik/sstable/sstable_index.hpp"

#include <algorithm>

#include "sarvik/common/panic.hpp"
#include "sarvik/fst/builder.hpp"
#include "sarvik/sstable/error.hpp"
#include "delta_reader.hpp"
#include "sstable_index_kinds.hpp"
#include "vint.hpp"

namespace sarvik::sstable {

namespace {

bool key_less(common::ByteSpan a, common::ByteSpan b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

void SSTableIndexBuilder::add_block(common::ByteSpan last_key, common::ByteRange byte_range,
                                    std::uint64_t first_ordinal) {
  blocks_.push_back(BlockMeta{std::vector<std::uint8_t>(last_key.begin(), last_key.end()),
                              BlockAddr{byte_range, first_ordinal}});
}

// Replaces the last block key with a shorter key that is still at least that key and below
// `next_key`. Example: left "abcxyz" and next "abd" share 2 bytes; byte 3 'x' becomes 'y' and the
// key is cut to "abcy". When every later byte is 0xFF, or left is a prefix of next, the key is
// kept.
void SSTableIndexBuilder::shorten_last_block_key_given_next_key(common::ByteSpan next_key) {
  if (blocks_.empty()) return;
  std::vector<std::uint8_t>& left = blocks_.back().last_key_or_greater;
  common::check(key_less(left, next_key), "left < right");
  const std::size_t common = common_prefix_len(left, next_key);
  if (common == left.size()) return;  // left is a prefix of right
  // The scan starts one past the shared prefix because left's byte at `common` already sorts below
  // next's; raising it could make it equal.
  for (std::size_t p = common + 1; p < left.size(); ++p) {
    if (left[p] != 0xFF) {
      ++left[p];
      left.resize(p + 1);
      return;
    }
  }
}

// Fewer than two blocks writes nothing and returns 0. Otherwise it writes the FST, which maps each
// block key to its block number, then the address store, and returns the FST byte length the
// version-3 loader needs.
common::IoResult<std::uint64_t> SSTableIndexBuilder::serialize(common::Write& out) const {
  if (blocks_.size() < 2) return 0;
  auto builder = fst::make_map_builder(out);
  if (!builder) return std::unexpected(builder.error().to_io_error());
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    if (auto r = builder->insert(common::ByteSpan(blocks_[i].last_key_or_greater), i); !r) {
      return std::unexpected(r.error().to_io_error());
    }
  }
  auto finished = std::move(*builder).finish();
  if (!finished) return std::unexpected(finished.error().to_io_error());
  const std::uint64_t fst_len = *finished;

  BlockAddrStoreWriter store;
  // Addresses are stored in block order, so a block's position in the store equals the number its
  // key maps to in the FST.
  for (const BlockMeta& block : blocks_) store.write_block_meta(block.block_addr);
  if (auto r = store.serialize(out); !r) return std::unexpected(r.error());
  return fst_len;
}

// The FST takes the first `fst_length` bytes and the store the rest. FST errors become plain
// corruption, while store errors keep their own message.
common::IoResult<SSTableIndexV3> SSTableIndexV3::load(common::OwnedBytes data, std::uint64_t fst_length) {
  if (fst_length > data.len()) return std::unexpected(sstable_corruption());
  auto [fst_bytes, store_bytes] = data.split(static_cast<std::size_t>(fst_length));
  auto map = fst::Map::open(std::move(fst_bytes));
  if (!map) return std::unexpected(sstable_corruption());
  auto store = BlockAddrStore::open(std::move(store_bytes));
  if (!store) return std::unexpected(store.error());
  return SSTableIndexV3(std::move(*map), std::move(*store));
}

// Takes the first block key at or above the query. Each block key is at least that block's last
// key, so only that block can hold the query. Example: block keys "b", "m" give block 1 for "c"
// and none for "z".
std::optional<std::uint64_t> SSTableIndexV3::locate_with_key(common::ByteSpan key) const {
  auto builder = fst_index_.range();
  builder.ge(key);
  auto stream = builder.into_stream();
  const auto item = stream.next();
  if (!item) return std::nullopt;
  return item->second;
}

namespace sstable_index_v2 {

// A value section is vint count, vint start offset, then count pairs of (byte length, ordinal
// delta); the ranges are contiguous. Example: start 0 with pairs (100,0) and (50,30) gives [0,100)
// at ordinal 0 and [100,150) at ordinal 30. It returns the bytes consumed.
common::IoResult<std::size_t> IndexValueReader::load(common::ByteSpan data) {
  values_.clear();
  common::ByteSpan rest = data;
  const auto count = vint::deserialize_read(rest);
  auto start = count ? vint::deserialize_read(rest) : std::nullopt;
  if (!start) return std::unexpected(sstable_corruption());
  // Every entry takes at least two bytes.
  if (*count > rest.size() / 2) return std::unexpected(sstable_corruption());
  values_.reserve(static_cast<std::size_t>(*count));
  std::uint64_t pos = *start;
  std::uint64_t first_ordinal = 0;
  for (std::uint64_t i = 0; i < *count; ++i) {
    const auto len = vint::deserialize_read(rest);
    const auto ord_delta = len ? vint::deserialize_read(rest) : std::nullopt;
    if (!ord_delta) return std::unexpected(sstable_corruption());
    first_ordinal += *ord_delta;
    values_.push_back(BlockAddr{common::ByteRange{pos, pos + *len}, first_ordinal});
    pos += *len;
  }
  return data.size() - rest.size();
}

// Reads every entry of the index table into memory; any read error, a damaged block included,
// becomes plain corruption.
common::IoResult<SSTableIndex> SSTableIndex::load(common::OwnedBytes data) {
  Reader<IndexSSTable> reader(std::move(data));
  std::vector<BlockMeta> blocks;
  while (true) {
    auto more = reader.advance();
    if (!more) return std::unexpected(sstable_corruption());
    if (!*more) break;
    const common::ByteSpan key = reader.key();
    blocks.push_back(BlockMeta{std::vector<std::uint8_t>(key.begin(), key.end()), reader.value()});
  }
  return SSTableIndex(std::move(blocks));
}

// Follows the version-3 rule: the first block whose key is not below the query.
std::optional<std::uint64_t> SSTableIndex::locate_with_key(common::ByteSpan key) const {
  const auto it = std::partition_point(blocks_.begin(), blocks_.end(), [&](const BlockMeta& b) {
    return key_less(b.last_key_or_greater, key);
  });
  if (it == blocks_.end()) return std::nullopt;
  return static_cast<std::uint64_t>(it - blocks_.begin());
}

std::optional<BlockAddr> SSTableIndex::get_block(std::uint64_t block_id) const {
  if (block_id >= blocks_.size()) return std::nullopt;
  return blocks_[static_cast<std::size_t>(block_id)].block_addr;
}

// Finds the last block whose first ordinal is at most `ord`; an ord below the first block gives 0.
// Example: first ordinals 0, 40, 90 give block 1 for both 40 and 89.
std::uint64_t SSTableIndex::locate_with_ord(std::uint64_t ord) const {
  const auto it = std::partition_point(blocks_.begin(), blocks_.end(),
                                       [&](const BlockMeta& b) { return b.block_addr.first_ordinal <= ord; });
  if (it == blocks_.begin()) return 0;
  return static_cast<std::uint64_t>(it - blocks_.begin()) - 1;
}

}  // namespace sstable_index_v2

// These members are defined here, where `Kind` is complete through sstable_index_kinds.hpp.
SSTableIndex::SSTableIndex(std::unique_ptr<const Kind> kind) : kind_(std::move(kind)) {}
SSTableIndex::~SSTableIndex() = default;
SSTableIndex::SSTableIndex(SSTableIndex&&) noexcept = default;
SSTableIndex& SSTableIndex::operator=(SSTableIndex&&) noexcept = default;

bool SSTableIndex::is_v3() const { return std::holds_alternative<SSTableIndexV3>(kind_->form); }
bool SSTableIndex::is_v2() const { return std::holds_alternative<sstable_index_v2::SSTableIndex>(kind_->form); }
bool SSTableIndex::is_single_block() const { return std::holds_alternative<SingleBlockIndex>(kind_->form); }

// The single-block form has no key to compare against, so every key maps to block 0.
std::optional<std::uint64_t> SSTableIndex::locate_with_key(common::ByteSpan key) const {
  if (const auto* v3 = std::get_if<SSTableIndexV3>(&kind_->form)) return v3->locate_with_key(key);
  if (const auto* v2 = std::get_if<sstable_index_v2::SSTableIndex>(&kind_->form)) return v2->locate_with_key(key);
  return 0;
}

std::optional<BlockAddr> SSTableIndex::get_block(std::uint64_t block_id) const {
  if (const auto* v3 = std::get_if<SSTableIndexV3>(&kind_->form)) return v3->get_block(block_id);
  if (const auto* v2 = std::get_if<sstable_index_v2::SSTableIndex>(&kind_->form)) return v2->get_block(block_id);
  // The single-block form returns its one address for any `block_id`.
  return std::get<SingleBlockIndex>(kind_->form).block_addr;
}

std::optional<BlockAddr> SSTableIndex::get_block_with_key(common::ByteSpan key) const {
  const auto block_id = locate_with_key(key);
  if (!block_id) return std::nullopt;
  return get_block(*block_id);
}

std::uint64_t SSTableIndex::locate_with_ord(std::uint64_t ord) const {
  if (const auto* v3 = std::get_if<SSTableIndexV3>(&kind_->form)) return v3->locate_with_ord(ord);
  if (const auto* v2 = std::get_if<sstable_index_v2::SSTableIndex>(&kind_->form)) return v2->locate_with_ord(ord);
  return 0;
}

}  // namespace sarvik::sstable
