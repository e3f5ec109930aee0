// The term-info store: block layout, widths, lookups by ordinal, the limits
// of the format and damaged stores.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "sarvik/bitpacker/compute_num_bits.hpp"
#include "sarvik/common/file_slice.hpp"
#include "sarvik/termdict/term_info_store.hpp"

namespace sarvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Serializes infos with a fresh writer and checks that the length serialize reports equals the
// number of bytes written.
Bytes serialize(const std::vector<TermInfo>& infos) {
  TermInfoStoreWriter writer;
  for (const TermInfo& t : infos) EXPECT_TRUE(writer.push(t).has_value());
  common::VecWriter out;
  auto len = writer.serialize(out);
  EXPECT_TRUE(len.has_value());
  EXPECT_EQ(*len, out.bytes().size());
  return out.take();
}

// Opens a store and prints the error text if opening fails.
TermInfoStore open_store(const Bytes& bytes) {
  auto store = TermInfoStore::open(common::FileSlice(bytes));
  EXPECT_TRUE(store.has_value()) << store.error().to_string();
  return std::move(*store);
}

std::uint64_t u64_at(const Bytes& b, std::size_t at) {
  std::uint64_t v;
  // memcpy reads at any offset without alignment trouble; the value comes out in host byte order.
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

// `n` terms with back-to-back postings (and positions unless `positions` is false).
std::vector<TermInfo> contiguous_terms(std::size_t n, bool positions, unsigned seed) {
  // The seed makes every run build the same terms.
  std::mt19937 rng(seed);
  std::vector<TermInfo> infos;
  std::uint64_t p = 0;
  std::uint64_t q = 0;
  for (std::size_t i = 0; i < n; ++i) {
    TermInfo t;
    // Every 50th term draws doc_freq up to 100000 and the rest up to 30, so blocks differ in how
    // wide their doc_freq field must be.
    t.doc_freq = 1 + rng() % (i % 50 == 0 ? 100000 : 30);
    // Every 97th term has a postings length of up to 50000.
    const std::uint64_t plen = 1 + rng() % (i % 97 == 0 ? 50000 : 40);
    // Each postings range starts where the previous one ended, so offsets within a block only
    // grow.
    t.postings_range = {p, p + plen};
    p += plen;
    if (positions) {
      // Position lengths may be 0, which gives empty ranges.
      const std::uint64_t qlen = rng() % 60;
      t.positions_range = {q, q + qlen};
      q += qlen;
    }
    infos.push_back(t);
  }
  return infos;
}

TEST(TermInfoStore, EmptyStoreIsTheHeader) {
  const Bytes bytes = serialize({});
  // The header is two eight-byte fields, the block-meta length and the term count, both 0 here.
  EXPECT_EQ(bytes, Bytes(16, 0));
  const TermInfoStore store = open_store(bytes);
  EXPECT_EQ(store.num_terms(), 0u);
  // Ordinal 0 is already past the end of an empty store.
  auto r = store.get(0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), common::IoErrorKind::InvalidData);
}

TEST(TermInfoStore, WorkedExampleOfTwoTerms) {
  const TermInfo t0{3, {0, 10}, {0, 0}};
  const TermInfo t1{1, {10, 14}, {0, 0}};
  const Bytes bytes = serialize({t0, t1});
  // The header holds meta length 39 (one block) and term count 2. The meta holds an eight-byte
  // offset and then t0 in full as the block's reference term. It ends with three one-byte widths:
  // 1 bit for t1's doc_freq of 1, 4 bits for the postings span 14 − 0, and 0 bits because no
  // positions are used.
  Bytes expected = {39, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,  // header
                    0, 0, 0, 0, 0, 0, 0, 0,                              // offset
                    3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0,     // doc_freq, postings start, length
                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                  // positions start, length
                    1, 4, 0,                                             // widths
                    0xDA, 0x01};
  EXPECT_EQ(bytes, expected);
  const TermInfoStore store = open_store(bytes);
  EXPECT_EQ(store.get(0), t0);
  EXPECT_EQ(store.get(1), t1);
}

TEST(TermInfoStore, BlocksOf256TermsRoundTrip) {
  for (const std::size_t n : {1u, 255u, 256u, 257u, 1000u, 4096u}) {
    for (const bool positions : {true, false}) {
      const auto infos = contiguous_terms(n, positions, static_cast<unsigned>(n));
      const Bytes bytes = serialize(infos);
      // A block holds 256 terms, so 255 and 256 terms need one block, 257 need two and 4096 need
      // 16.
      const std::uint64_t blocks = (n + 255) / 256;
      EXPECT_EQ(u64_at(bytes, 0), blocks * 39) << n;
      EXPECT_EQ(u64_at(bytes, 8), n);
      const TermInfoStore store = open_store(bytes);
      ASSERT_EQ(store.num_terms(), n);
      for (std::size_t ord = 0; ord < n; ++ord) ASSERT_EQ(store.get(ord), infos[ord]) << n << " " << ord;
      // n is one past the last ordinal.
      EXPECT_FALSE(store.get(n).has_value());
      // The widths of every block meta.
      for (std::uint64_t b = 0; b < blocks; ++b) {
        const TermInfoBlockMeta m =
            TermInfoBlockMeta::deserialize(common::ByteSpan(bytes).subspan(16 + b * 39, 39));
        const std::size_t first = b * 256;
        const std::size_t last = std::min<std::size_t>(n, first + 256) - 1;
        std::uint32_t max_df = 0;
        // The loop starts after the block's first term, because that term is stored whole in the
        // meta. For a block of one term, max_df stays 0.
        for (std::size_t i = first + 1; i <= last; ++i) max_df = std::max(max_df, infos[i].doc_freq);
        EXPECT_EQ(m.ref_term_info, infos[first]);
        EXPECT_EQ(m.doc_freq_nbits, bitpacker::compute_num_bits(max_df));
        // The postings width covers the span from the block's first start to its last end, not the
        // length of each term.
        EXPECT_EQ(m.postings_offset_nbits,
                  bitpacker::compute_num_bits(infos[last].postings_range.end - infos[first].postings_range.start));
        EXPECT_EQ(m.positions_offset_nbits, bitpacker::compute_num_bits(infos[last].positions_range.end -
                                                                         infos[first].positions_range.start));
        if (!positions) {
          EXPECT_EQ(m.positions_offset_nbits, 0);
        }
      }
    }
  }
}

TEST(TermInfoStore, BlockOfOneTerm) {
  const TermInfo t{7, {100, 130}, {5, 9}};
  const Bytes bytes = serialize({t});
  // Meta widths from the term alone: no doc_freq entries, closing pair 30 and 4.
  EXPECT_EQ(bytes[16 + 36], 0);
  // Meta offsets 36, 37 and 38 hold the three widths, with doc_freq first.
  EXPECT_EQ(bytes[16 + 37], bitpacker::compute_num_bits(30));
  EXPECT_EQ(bytes[16 + 38], bitpacker::compute_num_bits(4));
  EXPECT_EQ(bytes.size(), 16u + 39 + 1);  // 5 + 3 bits of closing pair
  EXPECT_EQ(open_store(bytes).get(0), t);
}

TEST(TermInfoStore, ValuesThatDoNotFitAreRefused) {
  const auto push_all = [](const std::vector<TermInfo>& infos) -> common::IoResult<std::uint64_t> {
    TermInfoStoreWriter writer;
    for (const TermInfo& t : infos) {
      // push_all returns the first error from either push or serialize.
      if (auto r = writer.push(t); !r) return std::unexpected(r.error());
    }
    common::VecWriter out;
    return writer.serialize(out);
  };
  const std::uint64_t big = std::uint64_t{1} << 32;
  // Each case breaks one limit, and every one is refused with InvalidInput.
  const std::vector<std::vector<TermInfo>> cases = {
      {{1, {0, big}, {0, 0}}},                                   // postings length 2^32 on a reference term
      {{1, {0, 1}, {10, 10 + big}}},                             // positions length 2^32
      {{1, {0, 1}, {0, 0}}, {1, {1, std::uint64_t{1} << 56}, {0, 0}}},  // relative offset 2^56
      {{1, {50, 60}, {0, 0}}, {1, {10, 20}, {0, 0}}},            // postings going backwards
  };
  for (const auto& infos : cases) {
    auto r = push_all(infos);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), common::IoErrorKind::InvalidInput) << r.error().to_string();
  }
  // A length just below 2^32 fits.
  EXPECT_TRUE(push_all({{1, {0, big - 1}, {0, 0}}}).has_value());
  // The 256th push packs the block and reports there.
  std::vector<TermInfo> infos = contiguous_terms(256, true, 1);
  // Only the first term, the block's reference term, gets the postings length of 2^32.
  infos[0].postings_range.end = infos[0].postings_range.start + big;
  TermInfoStoreWriter writer;
  for (std::size_t i = 0; i < 255; ++i) ASSERT_TRUE(writer.push(infos[i]).has_value());
  // The first 255 pushes succeed, and the error appears only when the 256th push fills the block.
  EXPECT_FALSE(writer.push(infos[255]).has_value());
}

TEST(TermInfoStore, DamagedStoresAreInvalidData) {
  // 600 terms make three blocks, so the meta region is 3 · 39 bytes.
  const Bytes good = serialize(contiguous_terms(600, true, 3));
  std::vector<Bytes> bad;
  bad.push_back(Bytes(15, 0));  // shorter than the header
  {
    Bytes b = good;  // block-meta length past the slice
    // 2^20 bytes of metas cannot fit in the store.
    const std::uint64_t v = 1u << 20;
    std::memcpy(b.data(), &v, 8);
    bad.push_back(b);
  }
  {
    Bytes b = good;  // not whole metas
    // 116 is not a multiple of 39.
    const std::uint64_t v = 3 * 39 - 1;
    std::memcpy(b.data(), &v, 8);
    bad.push_back(b);
  }
  {
    Bytes b = good;  // more terms than the blocks hold
    // Three blocks hold at most 768 terms.
    const std::uint64_t v = 3 * 256 + 1;
    std::memcpy(b.data() + 8, &v, 8);
    bad.push_back(b);
  }
  for (const std::size_t width_at : {36u, 37u, 38u}) {  // widths the reader does not take
    Bytes b = good;
    // Offsets 36, 37 and 38 of the second meta are its widths, and 57 is written into each in
    // turn.
    b[16 + 39 + width_at] = 57;
    bad.push_back(b);
  }
  {
    Bytes b = good;  // a block offset past the packed entries
    const std::uint64_t v = 1u << 30;
    // The first eight bytes of the third meta are its offset.
    std::memcpy(b.data() + 16 + 2 * 39, &v, 8);
    bad.push_back(b);
  }
  {
    Bytes b = good;  // packed entries cut short
    // Dropping the last three bytes cuts into the packed entries.
    b.resize(b.size() - 3);
    bad.push_back(b);
  }
  for (const Bytes& b : bad) {
    auto store = TermInfoStore::open(common::FileSlice(b));
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().kind(), common::IoErrorKind::InvalidData) << store.error().to_string();
  }
}

}  // namespace
}  // namespace sarvik
