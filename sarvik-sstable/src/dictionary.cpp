/*
 * Opens a table from its file slice and lets callers read the blocks that a key range can touch.
 * It reads a footer at the end of the slice that holds the index offset, the term count and the
 * version. It then splits the slice into a data region and an index region. The index region is
 * loaded as a version-2 block list, a version-3 FST plus block address store, or a single block
 * spanning all data. `blocks_for_key_range` maps key bounds to whole blocks through that index.
 * `Streamer` walks those blocks with a `DeltaReader`, filtering keys by the bounds and counting
 * term ordinals.
 */
#include "sarvik/sstable/dictionary.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "delta_reader.hpp"
#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/sstable/error.hpp"
#include "sarvik/sstable/writer.hpp"
#include "sstable_index_kinds.hpp"

namespace sarvik::sstable {

namespace {

// Bytes of the trailing FST length of a version-3 index region.
constexpr std::size_t kFstLenBytes = 8;
// Room of a stream's key buffer at creation.
constexpr std::size_t kInitialKeyCapacity = 100;

// Byte-wise lexicographic order, where a proper prefix sorts first: {1} < {1, 0}.
bool less(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Wraps one index form in the `Kind` variant and shares it as a const `SSTableIndex`.
template <class... Args>
std::shared_ptr<const SSTableIndex> make_index(Args&&... form) {
  return std::make_shared<const SSTableIndex>(
      std::make_unique<const SSTableIndex::Kind>(SSTableIndex::Kind{std::forward<Args>(form)...}));
}

}  // namespace

common::IoResult<DictionaryBase> DictionaryBase::open_base(const common::FileSlice& slice) {
  if (slice.len() < kFooterLen) return std::unexpected(sstable_corruption());
  auto [rest, footer_slice] = slice.split_from_end(kFooterLen);
  auto footer = footer_slice.read_bytes();
  if (!footer) return std::unexpected(footer.error());
  // Footer layout: u64 index offset at byte 0, u64 term count at 8, u32 version at 16, all
  // little-endian; the index offset counts from the start of the slice.
  const auto index_offset = common::load_le<std::uint64_t>(footer->data());
  const auto num_terms = common::load_le<std::uint64_t>(footer->data() + 8);
  const auto version = common::load_le<std::uint32_t>(footer->data() + 16);
  if (version != 2 && version != 3) {
    return std::unexpected(common::IoError::custom(
        common::IoErrorKind::Other, "Unsuported sstable version, expected one of [2, 3], found " + std::to_string(version)));
  }
  // The offset comes from the file, so it is checked before splitting; the data region is then [0,
  // index_offset) and the index is the rest before the footer.
  if (index_offset > rest.len()) return std::unexpected(sstable_corruption());
  auto [data, index_slice] = rest.split(static_cast<std::size_t>(index_offset));
  auto index_bytes = index_slice.read_bytes();
  if (!index_bytes) return std::unexpected(index_bytes.error());

  if (version == 2) {
    auto v2 = sstable_index_v2::SSTableIndex::load(std::move(*index_bytes));
    // Any failure while loading the version-2 index is reported as plain corruption.
    if (!v2) return std::unexpected(sstable_corruption());
    return DictionaryBase(std::move(data), make_index(std::move(*v2)), num_terms);
  }
  // A version-3 index region ends with an 8-byte FST length; the bytes before it hold the FST and
  // then the block address store.
  if (index_bytes->len() < kFstLenBytes) return std::unexpected(sstable_corruption());
  auto [index_body, fst_len_bytes] = index_bytes->split(index_bytes->len() - kFstLenBytes);
  const auto fst_len = common::load_le<std::uint64_t>(fst_len_bytes.data());
  // `SSTableIndexBuilder::serialize` returns an FST length of 0 for fewer than two blocks, so here
  // the whole data region is taken as one block starting at ordinal 0.
  if (fst_len == 0) {
    const BlockAddr whole{common::ByteRange{0, data.len()}, 0};
    return DictionaryBase(std::move(data), make_index(SingleBlockIndex{whole}), num_terms);
  }
  auto v3 = SSTableIndexV3::load(std::move(index_body), fst_len);
  if (!v3) return std::unexpected(sstable_corruption());
  return DictionaryBase(std::move(data), make_index(std::move(*v3)), num_terms);
}

// The lower bound picks the start and first ordinal of the block that can hold it; a lower key
// above every block key gives empty bytes and ordinal 0. The upper bound picks the end of its
// block, or the data end when no block can hold it. Example: blocks [0,100) at ordinal 0 and
// [100,250) at ordinal 40, with the lower key in the second block and no upper key, give bytes
// 100..len and ordinal 40.
common::IoResult<std::pair<common::OwnedBytes, std::uint64_t>> DictionaryBase::blocks_for_key_range(
    std::optional<common::ByteSpan> lower, std::optional<common::ByteSpan> upper) const {
  using Result = std::pair<common::OwnedBytes, std::uint64_t>;
  std::uint64_t start = 0;
  std::uint64_t first_ordinal = 0;
  if (lower) {
    const auto block = index_->get_block_with_key(*lower);
    if (!block) return Result{common::OwnedBytes::empty(), 0};
    start = block->byte_range.start;
    first_ordinal = block->first_ordinal;
  }
  std::uint64_t end = data_.len();
  if (upper) {
    if (const auto block = index_->get_block_with_key(*upper)) end = block->byte_range.end;
  }
  // Addresses come from the file, so a range past the data is corruption rather than an
  // out-of-range read.
  if (start > data_.len() || end > data_.len()) return std::unexpected(sstable_corruption());
  // A lower bound above the upper one: nothing to read.
  if (start >= end) return Result{common::OwnedBytes::empty(), first_ordinal};
  auto bytes = data_.read_bytes_slice(common::ByteRange{start, end});
  if (!bytes) return std::unexpected(bytes.error());
  return Result{std::move(*bytes), first_ordinal};
}

template <class S>
common::IoResult<Streamer<S>> StreamerBuilder<S>::into_stream() const {
  // Whole blocks can hold keys outside the bounds, so the bounds are also handed to the streamer
  // to filter.
  auto blocks = dictionary_.blocks_for_key_range(bound(lower_), bound(upper_));
  if (!blocks) return std::unexpected(blocks.error());
  return Streamer<S>(std::move(blocks->first), blocks->second, lower_, upper_);
}

template <class S>
Streamer<S>::Streamer(common::OwnedBytes blocks, std::uint64_t first_ordinal,
                      std::optional<std::vector<std::uint8_t>> lower, std::optional<std::vector<std::uint8_t>> upper)
    : delta_reader_(std::make_unique<DeltaReader<S>>(std::move(blocks))),
      lower_(std::move(lower)),
      upper_(std::move(upper)) {
  key_.reserve(kInitialKeyCapacity);
  // `term_ord_` is the current key's ordinal, so it starts one below the first block's ordinal:
  // first ordinal 40 gives 39, and the first key gets 40. For ordinal 0 it stays unset, and
  // `advance` turns unset into 0.
  if (first_ordinal > 0) term_ord_ = first_ordinal - 1;
}

// These members are defined here, where `DeltaReader<S>` is complete, as the `unique_ptr` member
// needs.
template <class S>
Streamer<S>::~Streamer() = default;
template <class S>
Streamer<S>::Streamer(Streamer&&) noexcept = default;
template <class S>
Streamer<S>& Streamer<S>::operator=(Streamer&&) noexcept = default;

// Returns true on a key inside the bounds. A read error is stored in `error_` and also returns
// false, so false alone does not tell the end from a failure.
template <class S>
bool Streamer<S>::advance() {
  DeltaReader<S>& reader = *delta_reader_;
  while (true) {
    auto more = reader.advance();
    if (!more) {
      error_ = more.error();
      return false;
    }
    if (!*more) return false;
    // Every key read bumps the ordinal, skipped ones included, so the ordinal stays the key's
    // position in the table.
    term_ord_ = term_ord_ ? *term_ord_ + 1 : 0;
    key_.resize(reader.common_prefix_len());
    const common::ByteSpan suffix = reader.suffix();
    key_.insert(key_.end(), suffix.begin(), suffix.end());
    if (lower_) {
      if (less(key_, *lower_)) continue;
      lower_.reset();  // every later key is past it too
    }
    // Keys arrive sorted, so the first key not below the upper bound ends the stream.
    if (upper_) return less(key_, *upper_);
    return true;
  }
}

template <class S>
const typename Streamer<S>::Value& Streamer<S>::value() const {
  return delta_reader_->value();
}

// The member definitions live in this file, so only these two table kinds can be streamed.
template class StreamerBuilder<VoidSSTable>;
template class StreamerBuilder<RangeSSTable>;
template class Streamer<VoidSSTable>;
template class Streamer<RangeSSTable>;

}  // namespace sarvik::sstable
