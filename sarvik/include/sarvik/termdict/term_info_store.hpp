#pragma once
// The term-info store: the `TermInfo` of every term of a field dictionary,
// by ordinal, in blocks of 256 terms.
//
// Store (little-endian):
// | part       | width        | content                                     |
// |------------|--------------|---------------------------------------------|
// | header     | u64          | byte length of the block-meta area          |
// | header     | u64          | number of terms                             |
// | block meta | 39 per block | `TermInfoBlockMeta` of block 0, 1, ...      |
// | packed     | rest         | packed entries of all blocks, back to back  |
//
// Block meta (39 bytes): u64 offset of the block's packed entries; the
// reference term (the block's first) as 28 bytes: u32 doc_freq, u64 postings
// start, u32 postings length, u64 positions start, u32 positions length;
// u8 doc_freq width, u8 postings width, u8 positions width.
//
// Packed entries of a block of n terms, LSB first, from the block's offset:
// for t1..t(n-1) postings start - reference postings start, positions start -
// reference positions start, doc_freq; then the closing pair: the last term's
// postings end and positions end, relative the same way; zero bits up to a byte.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sarvik/common/file_slice.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/termdict/term_info.hpp"

namespace sarvik {

/// Terms per block of the store.
inline constexpr std::size_t kTermInfoBlockLen = 256;
/// Serialized size of a reference `TermInfo`.
inline constexpr std::size_t kTermInfoNumBytes = 28;
/// Serialized size of a `TermInfoBlockMeta`: offset, reference term, three widths.
inline constexpr std::size_t kTermInfoBlockMetaNumBytes = 8 + kTermInfoNumBytes + 3;
/// Header of the store: block-meta length and term count.
inline constexpr std::size_t kTermInfoStoreHeaderLen = 16;

/// The meta of one block of 256 terms.
struct TermInfoBlockMeta {
  std::uint64_t offset = 0;
  TermInfo ref_term_info;
  std::uint8_t doc_freq_nbits = 0;
  std::uint8_t postings_offset_nbits = 0;
  std::uint8_t positions_offset_nbits = 0;

  /// Appends the 39-byte form.
  void serialize(std::vector<std::uint8_t>& out) const;
  /// Reads the 39-byte form at the front of `bytes` (at least 39 bytes).
  [[nodiscard]] static TermInfoBlockMeta deserialize(common::ByteSpan bytes);
  /// Bits of one packed entry.
  [[nodiscard]] std::uint32_t num_bits() const {
    return std::uint32_t{doc_freq_nbits} + postings_offset_nbits + positions_offset_nbits;
  }
  /// The `TermInfo` of position `inner` (0..255) of the block from its packed
  /// entries (starting at the block's offset); bytes past the end read as zero.
  [[nodiscard]] TermInfo deserialize_term_info(common::ByteSpan packed, std::size_t inner) const;
};

/// Collects the `TermInfo`s of a dictionary in ordinal order and writes the store.
class TermInfoStoreWriter {
 public:
  TermInfoStoreWriter() { term_infos_.reserve(kTermInfoBlockLen); }

  /// Adds the next term; every 256th term packs a block. A value the format
  /// cannot hold (a postings or positions length of 2^32 or more on a block's
  /// first term, offsets inside a block of 2^56 or more, ranges going
  /// backwards) fails with an invalid-input error and nothing is truncated.
  [[nodiscard]] common::IoResult<void> push(const TermInfo& term_info);
  /// Packs the buffered terms (one to 256) into a block (same errors as `push`).
  [[nodiscard]] common::IoResult<void> flush_block();
  /// Packs the last block, writes the store and returns its byte length.
  [[nodiscard]] common::IoResult<std::uint64_t> serialize(common::Write& out);

  [[nodiscard]] std::uint64_t num_terms() const { return num_terms_; }

 private:
  std::vector<std::uint8_t> buffer_block_metas_;
  std::vector<std::uint8_t> buffer_term_infos_;
  std::vector<TermInfo> term_infos_;
  std::uint64_t num_terms_ = 0;
};

/// The read side: `TermInfo` by ordinal in constant time. Immutable; copies
/// share the bytes and any number of threads may read one at once.
class TermInfoStore {
 public:
  /// An empty store.
  TermInfoStore() = default;
  /// Reads the header and both areas. A slice shorter than the header, a
  /// block-meta length past the slice or not whole metas, a block count that
  /// does not match the term count, widths the reader does not take or packed
  /// entries past the slice are invalid data; read errors are returned.
  [[nodiscard]] static common::IoResult<TermInfoStore> open(const common::FileSlice& slice);

  [[nodiscard]] std::uint64_t num_terms() const { return num_terms_; }
  /// The `TermInfo` of `ord`; an ordinal at or past the term count is invalid data.
  [[nodiscard]] common::IoResult<TermInfo> get(TermOrdinal ord) const;

 private:
  TermInfoStore(std::uint64_t num_terms, common::OwnedBytes metas, common::OwnedBytes packed)
      : num_terms_(num_terms), block_meta_bytes_(std::move(metas)), term_info_bytes_(std::move(packed)) {}

  std::uint64_t num_terms_ = 0;
  common::OwnedBytes block_meta_bytes_;
  common::OwnedBytes term_info_bytes_;
};

}  // namespace sarvik
