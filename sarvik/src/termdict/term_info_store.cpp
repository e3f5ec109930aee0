/*
 * Stores each term's doc frequency and its postings and positions byte ranges in blocks of
 * kTermInfoBlockLen terms. A fixed-size TermInfoBlockMeta keeps a block's first term in full. For
 * the other terms, the block bit-packs the range starts as offsets from the first term's starts,
 * plus their doc frequency. Then it packs the last term's range ends, so a term's end is read as
 * the next term's start. The writer keeps metas and packed bits in separate buffers, and serialize
 * writes a header (meta byte length, term count), the metas, then the bits. open checks every
 * block's widths and extents up front, so get only has to check the ordinal.
 */
#include "sarvik/termdict/term_info_store.hpp"

#include <algorithm>
#include <string>

#include "sarvik/bitpacker/bit_packer.hpp"
#include "sarvik/bitpacker/compute_num_bits.hpp"
#include "sarvik/bitpacker/read_bits.hpp"
#include "sarvik/common/binary_serializable.hpp"

namespace sarvik {

namespace {

using bitpacker::read_bits;

// doc_freq is a u32.
constexpr std::uint8_t kMaxDocFreqWidth = 32;
// Reference lengths are stored in 32 bits.
constexpr std::uint64_t kMaxRefLen = std::uint64_t{1} << 32;

// An inverted range counts as length 0 instead of wrapping around.
std::uint64_t range_len(const common::ByteRange& r) { return r.end > r.start ? r.end - r.start : 0; }

common::IoError does_not_fit(const std::string& what) {
  return common::IoError::custom(common::IoErrorKind::InvalidInput,
                                 "term info does not fit the term-info store: " + what);
}

common::IoError corrupted(const std::string& what) {
  return common::IoError::invalid_data("term-info store corrupted: " + what);
}

// The offset of `value` from `reference`; an error when it goes backwards.
common::IoResult<std::uint64_t> relative(std::uint64_t value, std::uint64_t reference, const char* what) {
  // Packed values are unsigned offsets, so a start before the reference cannot be stored.
  if (value < reference) return std::unexpected(does_not_fit(std::string(what) + " before the block's first term"));
  return value - reference;
}

// The width for values up to `max`; an error past what the reader takes.
common::IoResult<std::uint8_t> width_for(std::uint64_t max, const char* what) {
  // For example, a max of 1000 needs 10 bits.
  const std::uint8_t w = bitpacker::compute_num_bits(max);
  if (w > bitpacker::kMaxReadBitsWidth) {
    return std::unexpected(does_not_fit(std::string(what) + " offset of 2^56 or more"));
  }
  return w;
}

}  // namespace

// The layout is 8+4+8+4+8+4+1+1+1 = 39 bytes. Reference ranges are kept as start plus a u32
// length, so flush_block rejects lengths of 2^32 or more.
void TermInfoBlockMeta::serialize(std::vector<std::uint8_t>& out) const {
  common::append_le<std::uint64_t>(out, offset);
  common::append_le<std::uint32_t>(out, ref_term_info.doc_freq);
  common::append_le<std::uint64_t>(out, ref_term_info.postings_range.start);
  common::append_le<std::uint32_t>(out, static_cast<std::uint32_t>(range_len(ref_term_info.postings_range)));
  common::append_le<std::uint64_t>(out, ref_term_info.positions_range.start);
  common::append_le<std::uint32_t>(out, static_cast<std::uint32_t>(range_len(ref_term_info.positions_range)));
  out.push_back(doc_freq_nbits);
  out.push_back(postings_offset_nbits);
  out.push_back(positions_offset_nbits);
}

// Reads the same fixed offsets as serialize, so bytes must hold at least one full meta.
TermInfoBlockMeta TermInfoBlockMeta::deserialize(common::ByteSpan bytes) {
  const std::uint8_t* p = bytes.data();
  TermInfoBlockMeta m;
  m.offset = common::load_le<std::uint64_t>(p);
  m.ref_term_info.doc_freq = common::load_le<std::uint32_t>(p + 8);
  const auto postings_start = common::load_le<std::uint64_t>(p + 12);
  const auto postings_len = common::load_le<std::uint32_t>(p + 20);
  const auto positions_start = common::load_le<std::uint64_t>(p + 24);
  const auto positions_len = common::load_le<std::uint32_t>(p + 32);
  // Ends are rebuilt from start plus length, the inverse of range_len for well-formed ranges.
  m.ref_term_info.postings_range = {postings_start, postings_start + postings_len};
  m.ref_term_info.positions_range = {positions_start, positions_start + positions_len};
  m.doc_freq_nbits = p[36];
  m.postings_offset_nbits = p[37];
  m.positions_offset_nbits = p[38];
  return m;
}

// Packed entry inner - 1 describes term inner: postings start, positions start, doc_freq, in that
// order. Its range ends are read from the start fields of the next entry, at bit inner * w. For
// example, with postings 10, positions 8 and doc_freq 5 bits (stride 23), term 2 reads its starts
// at bits 23 and 33, its doc_freq at 41, and its ends at bits 46 and 56.
TermInfo TermInfoBlockMeta::deserialize_term_info(common::ByteSpan packed, std::size_t inner) const {
  if (inner == 0) return ref_term_info;
  const std::uint64_t w = num_bits();
  const std::uint64_t a = (inner - 1) * w;
  const std::uint64_t next = inner * w;
  const std::uint64_t postings_ref = ref_term_info.postings_range.start;
  const std::uint64_t positions_ref = ref_term_info.positions_range.start;
  TermInfo t;
  t.postings_range = {postings_ref + read_bits(packed, a, postings_offset_nbits),
                      postings_ref + read_bits(packed, next, postings_offset_nbits)};
  t.positions_range = {positions_ref + read_bits(packed, a + postings_offset_nbits, positions_offset_nbits),
                       positions_ref + read_bits(packed, next + postings_offset_nbits, positions_offset_nbits)};
  t.doc_freq = static_cast<std::uint32_t>(
      read_bits(packed, a + postings_offset_nbits + positions_offset_nbits, doc_freq_nbits));
  return t;
}

// num_terms_ counts every term pushed, while term_infos_ holds only the current block.
common::IoResult<void> TermInfoStoreWriter::push(const TermInfo& term_info) {
  term_infos_.push_back(term_info);
  ++num_terms_;
  if (term_infos_.size() >= kTermInfoBlockLen) return flush_block();
  return {};
}

common::IoResult<void> TermInfoStoreWriter::flush_block() {
  // An empty buffer writes no block, so the serialize call after an exactly full block adds
  // nothing.
  if (term_infos_.empty()) return {};
  const TermInfo& ref = term_infos_.front();
  // The block meta keeps the reference lengths as u32.
  if (range_len(ref.postings_range) >= kMaxRefLen) return std::unexpected(does_not_fit("postings length of 2^32 or more"));
  if (range_len(ref.positions_range) >= kMaxRefLen) {
    return std::unexpected(does_not_fit("positions length of 2^32 or more"));
  }
  const std::uint64_t postings_ref = ref.postings_range.start;
  const std::uint64_t positions_ref = ref.positions_range.start;

  // Every packed value, checked before anything is written.
  struct Entry {
    std::uint64_t postings;
    std::uint64_t positions;
    std::uint32_t doc_freq;
  };
  std::vector<Entry> entries;
  entries.reserve(term_infos_.size());
  std::uint32_t max_doc_freq = 0;
  // Index 0 is the reference term and lives in the meta, so packing starts at 1.
  for (std::size_t i = 1; i < term_infos_.size(); ++i) {
    const TermInfo& t = term_infos_[i];
    auto p = relative(t.postings_range.start, postings_ref, "postings start");
    if (!p) return std::unexpected(p.error());
    auto q = relative(t.positions_range.start, positions_ref, "positions start");
    if (!q) return std::unexpected(q.error());
    entries.push_back({*p, *q, t.doc_freq});
    max_doc_freq = std::max(max_doc_freq, t.doc_freq);
  }
  // The last term's ends are packed after the entries, so the final term also has a next position
  // to read its ends from.
  const TermInfo& last = term_infos_.back();
  auto postings_end = relative(last.postings_range.end, postings_ref, "postings end");
  if (!postings_end) return std::unexpected(postings_end.error());
  auto positions_end = relative(last.positions_range.end, positions_ref, "positions end");
  if (!positions_end) return std::unexpected(positions_end.error());

  TermInfoBlockMeta meta;
  // A byte offset into the packed buffer; each block ends with a flush to a byte boundary, so the
  // next block starts on one.
  meta.offset = buffer_term_infos_.size();
  meta.ref_term_info = ref;
  // The reference term's doc_freq is in the meta, so only packed terms set the width.
  meta.doc_freq_nbits = bitpacker::compute_num_bits(max_doc_freq);
  // Widths come from the block's ends, which are valid maxima only if no start exceeds them, as
  // checked just below.
  auto wp = width_for(*postings_end, "postings");
  if (!wp) return std::unexpected(wp.error());
  auto wq = width_for(*positions_end, "positions");
  if (!wq) return std::unexpected(wq.error());
  meta.postings_offset_nbits = *wp;
  meta.positions_offset_nbits = *wq;
  // Starts past the last term's end would not fit their width.
  for (const Entry& e : entries) {
    if (e.postings > *postings_end || e.positions > *positions_end) {
      return std::unexpected(does_not_fit("a range starting after the block's last end"));
    }
  }

  // The meta is written only after every check has passed, so a rejected block leaves both buffers
  // unchanged.
  meta.serialize(buffer_block_metas_);
  // The buffer is moved into the writer so bits are appended in place, and it is taken back after
  // the flush.
  common::VecWriter out(std::move(buffer_term_infos_));
  bitpacker::BitPacker packer;
  // In-memory writes never fail.
  for (const Entry& e : entries) {
    (void)packer.write(e.postings, meta.postings_offset_nbits, out);
    (void)packer.write(e.positions, meta.positions_offset_nbits, out);
    (void)packer.write(e.doc_freq, meta.doc_freq_nbits, out);
  }
  (void)packer.write(*postings_end, meta.postings_offset_nbits, out);
  (void)packer.write(*positions_end, meta.positions_offset_nbits, out);
  (void)packer.flush(out);
  buffer_term_infos_ = out.take();
  // term_infos_ is cleared only on success; a rejected block stays buffered, and the failure
  // returns again at serialize.
  term_infos_.clear();
  return {};
}

// Flushes the last, possibly short, block first. The returned length counts the 16-byte header,
// the metas and the packed bits, and the term dictionary records it as the store length.
common::IoResult<std::uint64_t> TermInfoStoreWriter::serialize(common::Write& out) {
  if (auto r = flush_block(); !r) return std::unexpected(r.error());
  std::vector<std::uint8_t> header;
  common::append_le<std::uint64_t>(header, buffer_block_metas_.size());
  common::append_le<std::uint64_t>(header, num_terms_);
  if (auto r = out.write_all(header); !r) return std::unexpected(r.error());
  if (auto r = out.write_all(buffer_block_metas_); !r) return std::unexpected(r.error());
  if (auto r = out.write_all(buffer_term_infos_); !r) return std::unexpected(r.error());
  return kTermInfoStoreHeaderLen + buffer_block_metas_.size() + buffer_term_infos_.size();
}

common::IoResult<TermInfoStore> TermInfoStore::open(const common::FileSlice& slice) {
  if (slice.len() < kTermInfoStoreHeaderLen) return std::unexpected(corrupted("shorter than its header"));
  auto [header_slice, body] = slice.split(kTermInfoStoreHeaderLen);
  auto header = header_slice.read_bytes();
  if (!header) return std::unexpected(header.error());
  const auto meta_len = common::load_le<std::uint64_t>(header->data());
  const auto num_terms = common::load_le<std::uint64_t>(header->data() + 8);
  // The meta region must fit in the body and hold a whole number of metas.
  if (meta_len > body.len() || meta_len % kTermInfoBlockMetaNumBytes != 0) {
    return std::unexpected(corrupted("block-meta length"));
  }
  const std::uint64_t num_blocks = meta_len / kTermInfoBlockMetaNumBytes;
  // Ceiling division: with L as kTermInfoBlockLen, 2L+1 terms need 3 blocks, and zero terms need
  // zero blocks.
  if (num_blocks != num_terms / kTermInfoBlockLen + (num_terms % kTermInfoBlockLen != 0 ? 1 : 0)) {
    return std::unexpected(corrupted("block count does not match the term count"));
  }
  auto [meta_slice, packed_slice] = body.split(static_cast<std::size_t>(meta_len));
  auto metas = meta_slice.read_bytes();
  if (!metas) return std::unexpected(metas.error());
  auto packed = packed_slice.read_bytes();
  if (!packed) return std::unexpected(packed.error());
  for (std::uint64_t b = 0; b < num_blocks; ++b) {
    const TermInfoBlockMeta m =
        TermInfoBlockMeta::deserialize(metas->as_slice().subspan(b * kTermInfoBlockMetaNumBytes));
    if (m.doc_freq_nbits > kMaxDocFreqWidth || m.postings_offset_nbits > bitpacker::kMaxReadBitsWidth ||
        m.positions_offset_nbits > bitpacker::kMaxReadBitsWidth) {
      return std::unexpected(corrupted("bit width"));
    }
    // Only the last block can be short; for 2L+1 terms, block 2 holds one term.
    const std::uint64_t terms = std::min<std::uint64_t>(kTermInfoBlockLen, num_terms - b * kTermInfoBlockLen);
    // Bits needed are terms - 1 full entries plus the trailing postings and positions ends. A
    // one-term block therefore needs only those two ends.
    const std::uint64_t bits = (terms - 1) * m.num_bits() + m.postings_offset_nbits + m.positions_offset_nbits;
    // The offset is tested first so that packed->len() - m.offset cannot underflow.
    if (m.offset > packed->len() || (bits + 7) / 8 > packed->len() - m.offset) {
      return std::unexpected(corrupted("packed entries past the store"));
    }
  }
  return TermInfoStore(num_terms, std::move(*metas), std::move(*packed));
}

common::IoResult<TermInfo> TermInfoStore::get(TermOrdinal ord) const {
  if (ord >= num_terms_) {
    return std::unexpected(corrupted("ordinal " + std::to_string(ord) + " past the term count " +
                                     std::to_string(num_terms_)));
  }
  // The block is found from the ordinal, and the remainder picks the term inside it; remainder 0
  // is the meta's reference term.
  const std::uint64_t block = ord / kTermInfoBlockLen;
  const TermInfoBlockMeta m =
      TermInfoBlockMeta::deserialize(block_meta_bytes_.as_slice().subspan(block * kTermInfoBlockMetaNumBytes));
  return m.deserialize_term_info(term_info_bytes_.as_slice().subspan(m.offset),
                                 static_cast<std::size_t>(ord % kTermInfoBlockLen));
}

}  // namespace sarvik
