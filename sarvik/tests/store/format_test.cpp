// The ".store" format: exact bytes of tiny stores, the footer and its
// errors, the compressor names and block decompression.

#include <gtest/gtest.h>

#include "sarvik/common/io_error.hpp"
#include "sarvik/store/compressors.hpp"
#include "sarvik/store/footer.hpp"
#include "store_test_util.hpp"

namespace sarvik {
namespace {

using testing::Bytes;
using testing::hex;

constexpr const char* kZeros15 = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";

// Blocks of 9 and 10 bytes are below LZ4's minimum match input, so their
// LZ4 form is literals only and the same with every LZ4 version.
TEST(StoreFormat, TwoTinyLz4Blocks) {
  const Bytes store = testing::write_store({{0xAA}, {0xBB, 0xCC}}, Compressor::Lz4, 1);
  EXPECT_EQ(hex(store),
            // block 0: length 9, token 0x90 (9 literals), doc AA, offset 0, count 1
            "09 00 00 00 90 AA 00 00 00 00 01 00 00 00 "
            // block 1: length 10, token 0xA0, doc BB CC, offset 0, count 1
            "0A 00 00 00 A0 BB CC 00 00 00 00 01 00 00 00 "
            // skip index: 1 layer ending at 7; block of 2: docs from 0, bytes from 0, (1, 14), (1, 15)
            "81 87 82 80 80 81 8E 81 8F "
            // footer: version 1, skip index at 29, lz4
            "01 00 00 00 1D 00 00 00 00 00 00 00 01 " +
                std::string(kZeros15));
}

TEST(StoreFormat, TwoDocsInOneUncompressedBlock) {
  const Bytes store = testing::write_store({{0xAA}, {0xBB, 0xCC}}, Compressor::None, 1000);
  EXPECT_EQ(hex(store),
            "AA BB CC 00 00 00 00 01 00 00 00 02 00 00 00 "
            "81 85 81 80 80 82 8F "
            "01 00 00 00 0F 00 00 00 00 00 00 00 00 " +
                std::string(kZeros15));
  auto reader = testing::open_store(store);
  EXPECT_EQ(testing::as_bytes(*reader.get_document_bytes(0)), (Bytes{0xAA}));
  EXPECT_EQ(testing::as_bytes(*reader.get_document_bytes(1)), (Bytes{0xBB, 0xCC}));
}

TEST(StoreFormat, AStoreWithoutDocumentsIsALayerCountAndTheFooter) {
  for (bool thread : {false, true}) {
    const Bytes store = testing::write_store({}, Compressor::Lz4, 16384, thread);
    EXPECT_EQ(hex(store), "80 01 00 00 00 00 00 00 00 00 00 00 00 01 " + std::string(kZeros15));
    auto reader = testing::open_store(store);
    EXPECT_EQ(reader.skip_index().num_layers(), 0u);
    EXPECT_EQ(reader.get_document_bytes(0).error().to_string(),
              "An invalid argument was passed: 'Failed to lookup Doc #0.'");
    EXPECT_FALSE(reader.iter_raw().next().has_value());
  }
}

TEST(StoreFormat, FooterErrors) {
  const Bytes good = testing::write_store({{0xAA}}, Compressor::Lz4, 1);
  const std::size_t footer_at = good.size() - DocStoreFooter::SIZE_IN_BYTES;

  const Bytes short_body(27, 0);
  auto eof = StoreReader::open(common::FileSlice(short_body), 0);
  ASSERT_FALSE(eof.has_value());
  EXPECT_EQ(eof.error().kind(), common::IoErrorKind::UnexpectedEof);
  EXPECT_EQ(eof.error().to_string(), "File corrupted. The file is smaller than Footer::SIZE_IN_BYTES (len=27).");

  Bytes version = good;
  version[footer_at] = 2;
  EXPECT_EQ(testing::open_error(version), "actual doc store version: 2, expected: 1");

  Bytes compressor = good;
  compressor[footer_at + 12] = 7;
  EXPECT_EQ(testing::open_error(compressor), "unknown compressor id 7");

  Bytes offset = good;
  offset[footer_at + 4] = 0xFF;
  EXPECT_FALSE(StoreReader::open(common::FileSlice(offset), 0).has_value());

  // The 15 trailing bytes are not read.
  Bytes padding = good;
  padding.back() = 0x55;
  EXPECT_TRUE(StoreReader::open(common::FileSlice(padding), 0).has_value());
}

TEST(StoreFormat, CompressorNames) {
  EXPECT_EQ(compressor_from_name("none"), Compressor::None);
  EXPECT_EQ(compressor_from_name("lz4"), Compressor::Lz4);
  EXPECT_EQ(compressor_name(Compressor::None), "none");
  EXPECT_EQ(compressor_name(Compressor::Lz4), "lz4");
  const std::string zstd = "unsupported variant `zstd`, please enable Sarvik's `zstd-compression` feature";
  EXPECT_EQ(compressor_from_name("zstd").error(), zstd);
  EXPECT_EQ(compressor_from_name("zstd(compression_level=5)").error(), zstd);
  EXPECT_EQ(compressor_from_name("Lz4").error(), "unknown variant `Lz4`, expected `none` or `lz4`");
  EXPECT_EQ(compressor_from_name("zst").error(), "unknown variant `zst`, expected `none` or `lz4`");
}

common::IoResult<common::OwnedBytes> lz4_decompress(const Bytes& stored) {
  return Decompressor(Compressor::Lz4).decompress(common::OwnedBytes(Bytes(stored)));
}

TEST(StoreFormat, Lz4BlockErrors) {
  // 9 literal bytes announced as 10.
  const Bytes short_decode = {0x0A, 0, 0, 0, 0x90, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  auto incomplete = lz4_decompress(short_decode);
  ASSERT_FALSE(incomplete.has_value());
  EXPECT_EQ(incomplete.error().kind(), common::IoErrorKind::InvalidData);
  EXPECT_EQ(incomplete.error().to_string(), "doc store block not completely decompressed, data corruption");

  EXPECT_EQ(lz4_decompress({1, 0, 0}).error().kind(), common::IoErrorKind::InvalidData);
  // A length past anything the payload can expand to allocates nothing and fails the same way.
  EXPECT_EQ(lz4_decompress({0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x41}).error().to_string(),
            "doc store block not completely decompressed, data corruption");
  // A match offset before the start of the output.
  EXPECT_EQ(lz4_decompress({0x10, 0, 0, 0, 0x1F, 0x41, 0x05, 0x00, 0x00}).error().kind(),
            common::IoErrorKind::InvalidData);
  EXPECT_EQ(Decompressor::from_id(2).error().to_string(), "unknown compressor id 2");
}

TEST(StoreFormat, Lz4RoundTripsWithinTheReservedBound) {
  Bytes block(100000);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  Bytes stored;
  ASSERT_TRUE(compress_block(Compressor::Lz4, block, stored).has_value());
  EXPECT_LE(stored.size(), 4 + lz4_reserved_len(block.size()));
  auto back = lz4_decompress(stored);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(testing::as_bytes(*back), block);
}

}  // namespace
}  // namespace sarvik
