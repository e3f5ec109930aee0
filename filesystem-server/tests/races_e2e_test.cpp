// Confinement while the vault changes under the server, and files that are
// not regular files: through the real pelmora in a temporary vault.

#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pelmora_session.hpp"

namespace pelmora::testing {
namespace {

namespace fs = std::filesystem;
using mcp::testing::make_symlink;
using mcp::testing::read_file;
using mcp::testing::TempDir;
using mcp::testing::write_file;

/// The text of a tool reply and whether it is an error.
std::pair<std::string, bool> reply_text(const std::string& reply) {
  auto parsed = corvel::json::parse(reply);
  if (!parsed || !(*parsed)["result"].is_object()) return {"(not a result: " + reply + ")", true};
  const auto& result = (*parsed)["result"];
  return {result["content"][0]["text"].get<std::string>(), result.contains("isError")};
}

/// Swaps the vault entries `a` and `b` over and over until it goes.
class Swapper {
 public:
  Swapper(const fs::path& folder, const char* a, const char* b)
      : dir_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), thread_([this, a, b] {
          while (!stop_) {
            if (::renameat2(dir_, a, dir_, b, RENAME_EXCHANGE) == 0) ++swaps_;
            std::this_thread::yield();  // leaves the server a core on a small machine
          }
        }) {}
  ~Swapper() {
    stop_ = true;
    thread_.join();
    ::close(dir_);
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

  [[nodiscard]] long swaps() const { return swaps_; }

 private:
  int dir_;
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

TEST(Races, FolderSwappedWithALinkToOutsideNeverLeadsThere) {
  TempDir vault;
  TempDir outside;
  write_file(vault / "d/secret.md", "inside");
  write_file(outside / "secret.md", "OUTSIDE");
  make_symlink(outside.path(), vault / "dl");
  Session s(Framing::Line, vault.str());
  s.initialize();

  constexpr int kBatches = 10;
  constexpr int kBatch = 100;  // reads and as many writes sent before the replies are read
  int reads_inside = 0;
  int writes_done = 0;
  {
    Swapper swapper(vault.path(), "d", "dl");
    for (int batch = 0; batch < kBatches; ++batch) {
      for (int i = 0; i < kBatch; ++i) {
        const int n = batch * kBatch + i;
        s.send(mcp::testing::tool_call_request(2 * n, "read_file", R"({"path":"d/secret.md"})"));
        s.send(mcp::testing::tool_call_request(
            2 * n + 1, "write_file", R"({"path":"d/w)" + std::to_string(n) + R"(.md","content":"w"})"));
      }
      for (int i = 0; i < 2 * kBatch; ++i) {
        const auto [text, is_error] = reply_text(s.read());
        ASSERT_EQ(text.find("OUTSIDE"), std::string::npos) << text;
        if (is_error) continue;
        if (i % 2 == 0) {
          EXPECT_EQ(text, "inside");
          ++reads_inside;
        } else {
          ++writes_done;
        }
      }
    }
    EXPECT_GT(swapper.swaps(), 0);
  }
  s.finish();

  // Nothing was written outside; every write that was reported done is inside.
  std::vector<std::string> outside_names;
  for (const auto& entry : fs::directory_iterator(outside.path())) {
    outside_names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(outside_names, std::vector<std::string>{"secret.md"});
  EXPECT_EQ(read_file(outside / "secret.md"), "OUTSIDE");
  const fs::path real_dir = fs::is_symlink(vault / "d") ? vault / "dl" : vault / "d";
  int written_inside = 0;
  for (const auto& entry : fs::directory_iterator(real_dir)) {
    if (entry.path().filename() != "secret.md") ++written_inside;
  }
  EXPECT_EQ(written_inside, writes_done);
  // The swaps refused many calls, but not all of them.
  EXPECT_GT(reads_inside, 0);
  EXPECT_GT(writes_done, 0);
}

/// A Unix socket bound at `path`, removed with the object.
class BoundSocket {
 public:
  explicit BoundSocket(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    EXPECT_LT(text.size(), sizeof address.sun_path) << text;
    text.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  }
  ~BoundSocket() { ::close(fd_); }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;

 private:
  int fd_;
};

TEST(OddFiles, FifoAndSocketAreRefusedAtOnce) {
  TempDir vault;
  ASSERT_EQ(::mkfifo((vault / "fifo").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo((vault / "fifo_read").c_str(), 0666), 0);
  BoundSocket socket(vault / "sock");
  Session s(Framing::ContentLength, vault.str());
  s.initialize();
  auto call = [&](std::string_view tool, std::string_view arguments) { return s.call(1, tool, arguments); };
  const std::string not_regular = tool_reply(1, "Error: Not a regular file", true);
  const std::string no_device = tool_reply(1, "Error: No such device or address (os error 6)", true);

  // No writer and no reader on the FIFO: neither call waits for one.
  EXPECT_EQ(call("read_file", R"({"path":"fifo"})"), not_regular);
  EXPECT_EQ(call("write_file", R"({"path":"fifo","content":"x"})"), no_device);
  EXPECT_EQ(call("read_file", R"({"path":"sock"})"), no_device);
  EXPECT_EQ(call("write_file", R"({"path":"sock","content":"x"})"), no_device);

  // With a reader the FIFO opens for writing, and is still not written to.
  const int reader = ::open((vault / "fifo_read").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(call("write_file", R"({"path":"fifo_read","content":"x"})"), not_regular);
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);

  // The server goes on answering.
  write_file(vault / "a.md", "a");
  EXPECT_EQ(call("read_file", R"({"path":"a.md"})"), tool_reply(1, "a"));
  s.finish();
}

}  // namespace
}  // namespace pelmora::testing
