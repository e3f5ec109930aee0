/*
 * Tests OwnedBytes, a byte view whose splits and copies are independent windows on one buffer that
 * stays alive while any view remains, and FileSlice, a byte range over a FileHandle whose cuts
 * share that handle. The asserting forms stop the process on positions out of range. The try_
 * forms return errors instead: UnexpectedEof for past-the-end positions, and for FileSlice,
 * InvalidData for a backwards range.
 */
#include "sarvik/common/file_slice.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "sarvik/common/owned_bytes.hpp"

namespace sarvik::common {
namespace {

std::vector<std::uint8_t> iota_bytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  // Byte values run 1 to n, so each value is its position plus one, which keeps the expected
  // ranges readable.
  std::iota(v.begin(), v.end(), std::uint8_t{1});
  return v;
}

std::vector<std::uint8_t> to_vec(const OwnedBytes& b) { return {b.as_slice().begin(), b.as_slice().end()}; }

TEST(OwnedBytesTest, SplitAdvanceAndDebugText) {
  OwnedBytes b(iota_bytes(12));
  // debug_string shows at most the first ten bytes, followed by the full length.
  EXPECT_EQ(b.debug_string(), "OwnedBytes([1, 2, 3, 4, 5, 6, 7, 8, 9, 10], len=12)");
  EXPECT_EQ(OwnedBytes(iota_bytes(9)).debug_string(), "OwnedBytes([1, 2, 3, 4, 5, 6, 7, 8, 9], len=9)");
  EXPECT_EQ(OwnedBytes::empty().debug_string(), "OwnedBytes([], len=0)");
  EXPECT_TRUE(OwnedBytes::empty().is_empty());

  auto [left, right] = b.split(4);
  EXPECT_EQ(to_vec(left), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(right.len(), 8u);
  EXPECT_EQ(right[0], 5);

  OwnedBytes c = b;
  c.advance(10);
  EXPECT_EQ(to_vec(c), (std::vector<std::uint8_t>{11, 12}));
  c.advance(2);
  EXPECT_TRUE(c.is_empty());
  EXPECT_EQ(b.len(), 12u) << "copies are independent views";

  // read_bytes takes a half-open range: {2, 5} gives the bytes at positions 2, 3 and 4.
  auto sub = b.read_bytes({2, 5});
  ASSERT_TRUE(sub);
  EXPECT_EQ(to_vec(*sub), (std::vector<std::uint8_t>{3, 4, 5}));
}

TEST(OwnedBytesTest, ViewsKeepTheBufferAlive) {
  OwnedBytes tail;
  {
    OwnedBytes b(iota_bytes(100));
    // The tail outlives b, so it must keep the buffer alive by itself.
    tail = b.split(90).second;
  }
  EXPECT_EQ(tail.len(), 10u);
  EXPECT_EQ(tail[9], 100);  // ASan would flag a freed buffer here
}

TEST(OwnedBytesTest, FallibleFormsReportPastTheEnd) {
  OwnedBytes b(iota_bytes(4));
  auto s = b.try_split(5);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind(), IoErrorKind::UnexpectedEof);
  EXPECT_TRUE(b.try_split(4));
  // A start above the end and an end past the length both fail.
  EXPECT_FALSE(b.try_slice({3, 2}));
  EXPECT_FALSE(b.try_slice({0, 5}));
  EXPECT_FALSE(b.try_advance(5));
  // The failed try_advance left the view unchanged.
  EXPECT_EQ(b.len(), 4u);
  EXPECT_TRUE(b.try_advance(4));
  EXPECT_TRUE(b.is_empty());
}

TEST(OwnedBytesDeathTest, SplitPastTheEndStops) {
  OwnedBytes b(iota_bytes(4));
  EXPECT_DEATH((void)b.split(5), "mid > len");
  EXPECT_DEATH(b.advance(5), "mid > len");
}

TEST(FileSliceTest, CuttingSharesTheHandle) {
  FileSlice f(iota_bytes(10));
  EXPECT_EQ(f.len(), 10u);
  EXPECT_EQ(f.num_bytes(), 10u);
  EXPECT_EQ(FileSlice(iota_bytes(3)).debug_string(), "FileSlice(OwnedBytes([1, 2, 3], len=3), 0..3)");

  // Splitting at 0 or at the length gives an empty side, not an error.
  auto [a, b] = f.split(0);
  EXPECT_EQ(a.len(), 0u);
  EXPECT_EQ(b.len(), 10u);
  auto [c, d] = f.split(10);
  EXPECT_EQ(c.len(), 10u);
  EXPECT_EQ(d.len(), 0u);

  // split_from_end(3) makes the last three bytes the second part.
  auto [body, footer] = f.split_from_end(3);
  EXPECT_EQ(body.range(), (ByteRange{0, 7}));
  EXPECT_EQ(footer.range(), (ByteRange{7, 10}));
  EXPECT_EQ(body.handle(), f.handle());

  // slice_to counts from the slice's own start, so the range on the handle is 2 to 7.
  const FileSlice mid = f.slice_from(2).slice_to(5);  // bytes 3..7
  EXPECT_EQ(mid.debug_string(), "FileSlice(OwnedBytes([1, 2, 3, 4, 5, 6, 7, 8, 9, 10], len=10), 2..7)");
  // slice_from_end(n) keeps the last n bytes; 5 is the whole five-byte slice.
  EXPECT_EQ(mid.slice_from_end(5).range(), (ByteRange{2, 7}));
  EXPECT_EQ(mid.slice_from_end(2).range(), (ByteRange{5, 7}));
  // Ranges given to slice are relative: {1, 3} on 2..7 is 3..5 on the handle.
  EXPECT_EQ(mid.slice({1, 3}).range(), (ByteRange{3, 5}));

  auto all = mid.read_bytes();
  ASSERT_TRUE(all);
  EXPECT_EQ(to_vec(*all), (std::vector<std::uint8_t>{3, 4, 5, 6, 7}));
  auto part = mid.read_bytes_slice({1, 5});
  ASSERT_TRUE(part);
  EXPECT_EQ(to_vec(*part), (std::vector<std::uint8_t>{4, 5, 6, 7}));
}

TEST(FileSliceTest, SliceAsHandleOfAnotherSlice) {
  auto inner = std::make_shared<const FileSlice>(FileSlice(iota_bytes(10)).slice_from(5));
  // A FileSlice can serve as the handle of another FileSlice, and reads are relative to the inner
  // slice: {1, 3} of the bytes 6 to 10 gives 7 and 8.
  FileSlice outer{std::shared_ptr<const FileHandle>(inner)};
  EXPECT_EQ(outer.len(), 5u);
  auto bytes = outer.read_bytes_slice({1, 3});
  ASSERT_TRUE(bytes);
  EXPECT_EQ(to_vec(*bytes), (std::vector<std::uint8_t>{7, 8}));
}

TEST(FileSliceTest, EmptySlices) {
  EXPECT_EQ(FileSlice::empty().len(), 0u);
  // An empty OwnedBytes serves as a zero-length handle.
  FileSlice over_empty{std::shared_ptr<const FileHandle>(std::make_shared<const OwnedBytes>())};
  EXPECT_EQ(over_empty.len(), 0u);
  auto b = over_empty.read_bytes();
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->is_empty());
}

TEST(FileSliceTest, FallibleFormsForPositionsFromFiles) {
  const FileSlice f = FileSlice(iota_bytes(10)).slice_from(2);  // 8 bytes
  auto s = f.try_split(9);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind(), IoErrorKind::UnexpectedEof);
  // The message gives the requested end and the slice length.
  EXPECT_EQ(s.error().to_string(), "end of requested range exceeds the fileslice length (9 > 8)");
  EXPECT_FALSE(f.try_split_from_end(9));
  EXPECT_TRUE(f.try_split_from_end(8));
  EXPECT_FALSE(f.try_slice({5, 9}));
  auto backwards = f.try_slice({5, 4});
  ASSERT_FALSE(backwards);
  // A backwards range is InvalidData, not UnexpectedEof.
  EXPECT_EQ(backwards.error().kind(), IoErrorKind::InvalidData);
  EXPECT_FALSE(f.try_read_bytes_slice({0, 9}));
  auto ok = f.try_read_bytes_slice({0, 8});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->len(), 8u);
}

TEST(FileSliceDeathTest, OutOfRangeCutsStop) {
  const FileSlice f = FileSlice(iota_bytes(10)).slice_from(2);  // 8 bytes, not starting at 0
  // Each cut past the eight-byte slice stops, with a message naming the bound it broke.
  EXPECT_DEATH((void)f.slice_from_end(9), "assertion failed: start <= orig_range.end");
  EXPECT_DEATH((void)f.slice_from(9), "assertion failed: start <= orig_range.end");
  EXPECT_DEATH((void)f.slice_to(9), "assertion failed: end <= orig_range.end");
  EXPECT_DEATH((void)f.split(9), "assertion failed: end <= orig_range.end");
  EXPECT_DEATH((void)f.read_bytes_slice({0, 9}),
               "end of requested range exceeds the fileslice length \\(9 > 8\\)");
  // The largest size_t as an end stops on the end >= start check.
  EXPECT_DEATH((void)f.slice_to(static_cast<std::size_t>(-1)), "assertion failed: end >= start");
}

}  // namespace
}  // namespace sarvik::common
