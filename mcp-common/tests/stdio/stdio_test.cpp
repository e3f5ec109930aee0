// The buffered reader, the descriptor writer and the error texts they report.

#include "mcp/stdio.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace mcp {
namespace {

/// A memory file holding `content`, positioned at its start.
int memory_file(std::string_view content) {
  const int fd = ::memfd_create("stdio-test", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  // The write leaves the file offset at the end, so it is moved back to the start before the
  // descriptor is returned.
  EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

TEST(BufferedReader, ReadLineKeepsLineEndsAndReportsEnd) {
  const int fd = memory_file("one\r\ntwo\n\nlast");
  BufferedReader reader(fd);
  std::string line;
  // The count includes the line end, and CRLF is kept as it is: "one\r\n" is 5.
  EXPECT_EQ(reader.read_line(line), 5u);
  EXPECT_EQ(line, "one\r\n");
  line.clear();
  EXPECT_EQ(reader.read_line(line), 4u);
  EXPECT_EQ(line, "two\n");
  line.clear();
  // An empty line returns 1 for its LF, so 0 can only mean end of input.
  EXPECT_EQ(reader.read_line(line), 1u);
  EXPECT_EQ(line, "\n");
  line.clear();
  EXPECT_EQ(reader.read_line(line), 4u);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(reader.read_line(line), 0u);
  EXPECT_EQ(line, "last");  // end of input appends nothing
  ::close(fd);
}

TEST(BufferedReader, LinesAndExactReadsAcrossBufferBoundaries) {
  const std::string long_line = std::string(20'000, 'a') + "\n";
  // The block is two buffers plus 7 bytes, and the long line is 20001 bytes, so both reads must go
  // across buffer refills.
  const std::string block(BufferedReader::kBufferSize * 2 + 7, 'b');
  const int fd = memory_file(long_line + block + "tail\n");
  BufferedReader reader(fd);
  std::string line;
  ASSERT_EQ(reader.read_line(line), long_line.size());
  EXPECT_EQ(line, long_line);
  std::string bytes = "prefix:";
  // `read_exact` appends to what the string already holds.
  ASSERT_TRUE(reader.read_exact(bytes, block.size()));
  EXPECT_EQ(bytes, "prefix:" + block);  // appended
  line.clear();
  ASSERT_EQ(reader.read_line(line), 5u);
  EXPECT_EQ(line, "tail\n");
  ::close(fd);
}

TEST(BufferedReader, ReadExactShortInputIsEarlyEofWithoutReserving) {
  const int fd = memory_file("{}");
  BufferedReader reader(fd);
  std::string bytes;
  // The requested count is far beyond the input. The read fails with early eof, and the capacity
  // check shows that memory grows with the bytes that arrive, not with the count asked for.
  auto r = reader.read_exact(bytes, 99'999'999'999'999ULL);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoErrorKind::UnexpectedEof);
  EXPECT_EQ(r.error().text(), "early eof");
  EXPECT_EQ(r.error().debug_text(), R"(Custom { kind: UnexpectedEof, error: "early eof" })");
  EXPECT_LT(bytes.capacity(), 1u << 20);  // memory followed the bytes, not the count
  ::close(fd);
}

TEST(BufferedReader, ReadTextLineRejectsInvalidUtf8) {
  const int fd = memory_file("ok \xE2\x82\xAC\n\xED\xA0\x80\nnext\n");  // the second line is a surrogate
  BufferedReader reader(fd);
  std::string line = "kept:";
  // The first line is 7 bytes: "ok " is 3, the three-byte character is 3 and the LF is 1. It is
  // appended after "kept:".
  ASSERT_EQ(reader.read_text_line(line), 7u);
  EXPECT_EQ(line, "kept:ok \xE2\x82\xAC\n");
  line = "kept:";
  auto bad = reader.read_text_line(line);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "stream did not contain valid UTF-8");
  EXPECT_EQ(bad.error().debug_text(),
            R"(Custom { kind: InvalidData, error: "stream did not contain valid UTF-8" })");
  // On failure nothing is appended, yet the bad line is consumed, as the next read shows.
  EXPECT_EQ(line, "kept:");
  line.clear();
  ASSERT_EQ(reader.read_text_line(line), 5u);
  EXPECT_EQ(line, "next\n");
  ::close(fd);
}

TEST(BufferedReader, ReadFailureCarriesTheSystemText) {
  // A descriptor of -1 makes the read fail with errno 9. Its debug text gives the kind as
  // Uncategorized.
  BufferedReader reader(-1);
  std::string line;
  auto r = reader.read_line(line);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Bad file descriptor (os error 9)");
  EXPECT_EQ(r.error().debug_text(), R"(Os { code: 9, kind: Uncategorized, message: "Bad file descriptor" })");
}

TEST(FdWriter, SystemFailuresCarryErrnoText) {
  // On Linux, writes to /dev/full fail with ENOSPC, errno 28.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  FdWriter writer(full);
  auto r = writer.write_all("x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "No space left on device (os error 28)");
  EXPECT_TRUE(writer.write_all(""));  // nothing to write, nothing to fail
  ::close(full);

  ignore_sigpipe();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  FdWriter broken(fds[1]);
  auto b = broken.write_all("x");
  ASSERT_FALSE(b);
  // Unlike the EBADF case above, EPIPE maps to the BrokenPipe kind in the debug text.
  EXPECT_EQ(b.error().debug_text(), R"(Os { code: 32, kind: BrokenPipe, message: "Broken pipe" })");
  ::close(fds[1]);
}

TEST(IoErrorText, WriteZeroTexts) {
  // This error carries no system code, so its debug text shows only the kind.
  EXPECT_EQ(IoError::write_zero().text(), "write zero");
  EXPECT_EQ(IoError::write_zero().debug_text(), "Kind(WriteZero)");
}

}  // namespace
}  // namespace mcp
