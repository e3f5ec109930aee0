#include "sarvik/sstable/dictionary.hpp"

#include <cstring>
#include <string>

#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/sstable/error.hpp"
#include "sarvik/sstable/writer.hpp"

namespace sarvik::sstable {

namespace {

// Bytes of the trailing FST length of a version-3 index region.
constexpr std::size_t kFstLenBytes = 8;

}  // namespace

common::IoResult<DictionaryBase> DictionaryBase::open_base(const common::FileSlice& slice) {
  if (slice.len() < kFooterLen) return std::unexpected(sstable_corruption());
  auto [rest, footer_slice] = slice.split_from_end(kFooterLen);
  auto footer = footer_slice.read_bytes();
  if (!footer) return std::unexpected(footer.error());
  const auto index_offset = common::load_le<std::uint64_t>(footer->data());
  const auto num_terms = common::load_le<std::uint64_t>(footer->data() + 8);
  const auto version = common::load_le<std::uint32_t>(footer->data() + 16);
  if (version != 2 && version != 3) {
    return std::unexpected(common::IoError::custom(
        common::IoErrorKind::Other, "Unsuported sstable version, expected one of [2, 3], found " + std::to_string(version)));
  }
  if (index_offset > rest.len()) return std::unexpected(sstable_corruption());
  auto [data, index_slice] = rest.split(static_cast<std::size_t>(index_offset));
  auto index_bytes = index_slice.read_bytes();
  if (!index_bytes) return std::unexpected(index_bytes.error());

  if (version == 2) {
    auto v2 = sstable_index_v2::SSTableIndex::load(std::move(*index_bytes));
    if (!v2) return std::unexpected(sstable_corruption());
    return DictionaryBase(std::move(data), std::make_shared<const SSTableIndex>(std::move(*v2)), num_terms);
  }
  if (index_bytes->len() < kFstLenBytes) return std::unexpected(sstable_corruption());
  auto [index_body, fst_len_bytes] = index_bytes->split(index_bytes->len() - kFstLenBytes);
  const auto fst_len = common::load_le<std::uint64_t>(fst_len_bytes.data());
  if (fst_len == 0) {
    const BlockAddr whole{common::ByteRange{0, data.len()}, 0};
    return DictionaryBase(std::move(data), std::make_shared<const SSTableIndex>(SingleBlockIndex{whole}), num_terms);
  }
  auto v3 = SSTableIndexV3::load(std::move(index_body), fst_len);
  if (!v3) return std::unexpected(sstable_corruption());
  return DictionaryBase(std::move(data), std::make_shared<const SSTableIndex>(std::move(*v3)), num_terms);
}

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
  if (start > data_.len() || end > data_.len()) return std::unexpected(sstable_corruption());
  // A lower bound above the upper one: nothing to read.
  if (start >= end) return Result{common::OwnedBytes::empty(), first_ordinal};
  auto bytes = data_.read_bytes_slice(common::ByteRange{start, end});
  if (!bytes) return std::unexpected(bytes.error());
  return Result{std::move(*bytes), first_ordinal};
}

}  // namespace sarvik::sstable
