/*
 * Checks the composite file: sub-files keyed by field and index, written one after another through
 * CompositeWrite, then an index and a trailer, read back by CompositeFile::open as one slice per
 * key. build writes into memory through a sink that records termination, and text_of reads a slice
 * as a string. The tests pin exact byte layouts, round-trip through a managed directory over a
 * temporary folder, require malformed trailers to fail with exact errors, and require a repeated
 * key on the writer to end the process.
 */
#include "sarvik/directory/composite_file.hpp"

#include <gtest/gtest.h>

#include "directory_test_util.hpp"
#include "sarvik/directory/managed_directory.hpp"
#include "sarvik/directory/mmap_directory.hpp"

namespace sarvik {
namespace {

using testing::bytes_of;

// Turns a numeric id into a Field key.
Field field(std::uint32_t id) { return Field::from_field_id(id); }

/// Builds a composite file in memory; `fill` writes the sub-files.
template <class Fill>
std::vector<std::uint8_t> build(Fill&& fill) {
  std::vector<std::uint8_t> out;
  bool terminated = false;
  // The sink appends to out and sets terminated, so the test sees both the bytes and whether close
  // ended the stream.
  CompositeWrite composite(make_write_ptr(std::make_unique<testing::MemoryTerminatingWriter>(&out, &terminated)));
  fill(composite);
  // close consumes the writer; it must succeed and terminate the sink.
  EXPECT_TRUE(std::move(composite).close().has_value());
  EXPECT_TRUE(terminated);
  return out;
}

std::string text_of(const std::optional<common::FileSlice>& slice) {
  // A missing slice fails here and reads as "", so an expected "" passes only for a present, empty
  // sub-file.
  EXPECT_TRUE(slice.has_value());
  if (!slice) return {};
  auto bytes = slice->read_bytes();
  return {reinterpret_cast<const char*>(bytes->data()), bytes->len()};
}

TEST(CompositeFile, NoSubFileIsFiveBytesAndFindsNothing) {
  auto bytes = build([](CompositeWrite&) {});
  // With no sub-file only these fixed bytes are written, and lookups on the opened file or on
  // CompositeFile::empty() find nothing.
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x80, 0x01, 0x00, 0x00, 0x00}));
  auto file = CompositeFile::open(common::FileSlice(bytes));
  ASSERT_TRUE(file.has_value());
  EXPECT_FALSE(file->open_read(field(0)).has_value());
  EXPECT_FALSE(CompositeFile::empty().open_read_with_idx(field(1), 2).has_value());
}

TEST(CompositeFile, OneSubFileHasTheExactLayout) {
  // for_field registers index 0, as the read with index 0 below shows.
  auto bytes = build([](CompositeWrite& c) { ASSERT_TRUE(c.for_field(field(1)).write_all(bytes_of("abc"))); });
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'a', 'b', 'c', 0x81, 0x80, 0x01, 0x00, 0x00, 0x00, 0x80, 0x07, 0x00,
                                              0x00, 0x00}));
  auto file = CompositeFile::open(common::FileSlice(bytes));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(text_of(file->open_read_with_idx(field(1), 0)), "abc");
  // The same field with another index is a different key, and is absent.
  EXPECT_FALSE(file->open_read_with_idx(field(1), 1).has_value());
}

TEST(CompositeFile, ManySubFilesKeepTheirOrderAndBounds) {
  auto bytes = build([](CompositeWrite& c) {
    ASSERT_TRUE(c.for_field(field(2)).write_all(bytes_of("two")));
    ASSERT_TRUE(c.for_field(field(0)).write_all(bytes_of("zero!")));
    (void)c.for_field_with_idx(field(0), 3);  // empty sub-file
    ASSERT_TRUE(c.for_field(field(1)).write_all(bytes_of("1")));
  });
  // Entries in registration order: deltas 0, 3, 5, 0.
  const std::vector<std::uint8_t> index = {0x84, 0x80, 2, 0, 0, 0, 0x80, 0x83, 0, 0, 0, 0, 0x80,
                                           0x85, 0, 0, 0, 0, 0x83, 0x80, 1, 0, 0, 0, 0x80};
  // The sub-file data takes 9 bytes (3 + 5 + 0 + 1) ahead of the index, and 4 trailing bytes
  // follow it.
  ASSERT_EQ(bytes.size(), 9 + index.size() + 4);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 9, bytes.end() - 4), index);

  // Through a managed file: footer appended on close, removed on read.
  testing::TempDir tmp;
  auto dir = *ManagedDirectory::wrap(std::make_unique<MmapDirectory>(*MmapDirectory::open(tmp.path())));
  {
    // The scope closes the composite before the file is opened for reading.
    CompositeWrite composite(*dir.open_write("seg.term"));
    ASSERT_TRUE(composite.for_field(field(2)).write_all(bytes_of("two")));
    ASSERT_TRUE(composite.for_field(field(0)).write_all(bytes_of("zero!")));
    (void)composite.for_field_with_idx(field(0), 3);
    ASSERT_TRUE(composite.for_field(field(1)).write_all(bytes_of("1")));
    ASSERT_TRUE(std::move(composite).close().has_value());
  }
  auto file = CompositeFile::open(*dir.open_read("seg.term"));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(text_of(file->open_read(field(2))), "two");
  EXPECT_EQ(text_of(file->open_read(field(0))), "zero!");
  // The empty sub-file opens as a present slice of length zero.
  EXPECT_EQ(text_of(file->open_read_with_idx(field(0), 3)), "");
  EXPECT_EQ(text_of(file->open_read(field(1))), "1");
}

struct CorruptCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  common::IoErrorKind kind;
  std::string message;
};

// Each malformed input must come back as an error with the exact kind and message; truncated
// variable-length integers report InvalidData, a truncated fixed-width field UnexpectedEof.
TEST(CompositeFile, CorruptTrailersAreErrorsNotCrashes) {
  const std::vector<CorruptCase> cases = {
      {"empty", {}, common::IoErrorKind::InvalidData,
       "Composite file corrupted: the file is smaller than 4 bytes (len=0)."},
      {"three bytes", {1, 2, 3}, common::IoErrorKind::InvalidData,
       "Composite file corrupted: the file is smaller than 4 bytes (len=3)."},
      {"index longer than file", {0x80, 9, 0, 0, 0}, common::IoErrorKind::InvalidData,
       "Composite file corrupted: its index length 9 exceeds the file length (len=5)."},
      {"huge index length", {0x80, 0xff, 0xff, 0xff, 0xff}, common::IoErrorKind::InvalidData,
       "Composite file corrupted: its index length 4294967295 exceeds the file length (len=5)."},
      {"start past the index", {'a', 0x81, 0x82, 1, 0, 0, 0, 0x80, 7, 0, 0, 0}, common::IoErrorKind::InvalidData,
       "Composite file corrupted: a sub-file starts past the sub-file index (start delta 2)."},
      {"second start past the index",
       {'a', 'b', 0x82, 0x81, 1, 0, 0, 0, 0x80, 0x82, 2, 0, 0, 0, 0x80, 13, 0, 0, 0},
       common::IoErrorKind::InvalidData,
       "Composite file corrupted: a sub-file starts past the sub-file index (start delta 2)."},
      {"count promises more, ends in a VInt", {0x82, 0x80, 1, 0, 0, 0, 0x80, 7, 0, 0, 0},
       common::IoErrorKind::InvalidData, "Reach end of buffer while reading VInt"},
      {"count promises more, ends in a field", {0x81, 0x80, 1, 0, 4, 0, 0, 0}, common::IoErrorKind::UnexpectedEof,
       "failed to fill whole buffer"},
      {"count without stop bit", {0x01, 1, 0, 0, 0}, common::IoErrorKind::InvalidData,
       "Reach end of buffer while reading VInt"},
  };
  // The ASSERT stops at the first case that wrongly opens; every message names its case.
  for (const auto& c : cases) {
    auto r = CompositeFile::open(common::FileSlice(c.bytes));
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().kind(), c.kind) << c.name;
    EXPECT_EQ(r.error().to_string(), c.message) << c.name;
  }
  // Bytes after the promised entries are ignored; a repeated key keeps its later entry.
  const std::vector<std::uint8_t> repeated = {'a', 'b', 0x82, 0x80, 1, 0, 0, 0, 0x80, 0x81,
                                              1,   0,   0,    0,    0x80, 0xEE, 14, 0, 0, 0};
  auto file = CompositeFile::open(common::FileSlice(repeated));
  ASSERT_TRUE(file.has_value()) << file.error().to_string();
  // The later entry for field 1 wins, so its slice reads "b".
  EXPECT_EQ(text_of(file->open_read(field(1))), "b");
}

TEST(CompositeWriteDeathTest, StartingTheSameKeyTwiceStops) {
  // The threadsafe style reruns the test in a child process, away from the runner's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<std::uint8_t> out;
  bool terminated = false;
  CompositeWrite composite(make_write_ptr(std::make_unique<testing::MemoryTerminatingWriter>(&out, &terminated)));
  (void)composite.for_field_with_idx(field(4), 1);
  // Registering the same field and index a second time ends the process with a message containing
  // "already registered".
  EXPECT_DEATH((void)composite.for_field_with_idx(field(4), 1), "already registered");
}

}  // namespace
}  // namespace sarvik
