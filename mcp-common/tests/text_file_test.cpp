// Reading a whole text file: contents past one read, and each failure with the
// text the servers show.

#include "mcp/text_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "mcp/testing/files.hpp"

namespace mcp {
namespace {

TEST(ReadTextFile, WholeContentOrTheFailure) {
  testing::TempDir dir;
  std::string big(200000, 'a');
  big += "\xC3\xA9";  // one character across no read boundary in particular
  testing::write_file(dir / "big.md", big);
  testing::write_file(dir / "empty.md", "");
  testing::write_file(dir / "bad.md", "ab\xFF");
  testing::make_dirs(dir / "folder");

  EXPECT_EQ(read_text_file((dir / "big.md").string()).value_or("?"), big);
  EXPECT_EQ(read_text_file((dir / "empty.md").string()).value_or("?"), "");

  const auto failure = [&](const char* name) {
    auto read = read_text_file((dir / name).string());
    return read ? std::string("read") : read.error().text();
  };
  EXPECT_EQ(failure("bad.md"), "stream did not contain valid UTF-8");
  EXPECT_EQ(failure("gone.md"), "No such file or directory (os error 2)");
  EXPECT_EQ(failure("folder"), "Is a directory (os error 21)");
  // A FIFO with no writer is refused at once, not waited on.
  ASSERT_EQ(::mkfifo((dir / "fifo.md").c_str(), 0666), 0);
  EXPECT_EQ(failure("fifo.md"), "Not a regular file");
}

}  // namespace
}  // namespace mcp
