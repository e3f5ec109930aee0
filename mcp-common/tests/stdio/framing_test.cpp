// The lenient Content-Length reader, the frame and line writers, and the
// line reader of the line framing, over real pipes.

#include "mcp/framing.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mcp {
namespace {

/// A pipe whose write end is filled with `input` and closed by a thread, so
/// inputs larger than the pipe's capacity work too.
class InputPipe {
 public:
  // The writing happens on a separate thread so that an input larger than the pipe can hold does
  // not block the test, which reads on its own thread.
  explicit InputPipe(std::string input) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_fd_ = fds[0];
    // The thread owns the write end and a moved copy of the input, so the constructor's argument
    // need not outlive it.
    writer_ = std::thread([fd = fds[1], input = std::move(input)] {
      std::string_view rest = input;
      while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        // A failed or zero-byte write stops the loop; the write end is closed either way, so the
        // reader always reaches end of input.
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::close(fd);
    });
  }
  // The read end is closed before the join so that a writer still blocked on a full pipe gets an
  // error and exits; joining first could hang when a test stops reading early.
  ~InputPipe() {
    ::close(read_fd_);
    writer_.join();
  }
  [[nodiscard]] int fd() const { return read_fd_; }

 private:
  int read_fd_ = -1;
  std::thread writer_;
};

/// Every outcome of read_lenient_frame until the end or a failure:
/// "body:<bytes>", "end", or "error:<text>".
std::vector<std::string> read_frames(const std::string& input) {
  // The reader is declared after the pipe, so it is destroyed first and never outlives the
  // descriptor it reads.
  InputPipe pipe(input);
  BufferedReader reader(pipe.fd());
  std::vector<std::string> outcomes;
  for (;;) {
    // The result is an expected holding an optional body: an error, nullopt at a clean end, or the
    // body bytes.
    auto frame = read_lenient_frame(reader);
    if (!frame) {
      outcomes.push_back("error:" + frame.error().text());
      return outcomes;
    }
    if (!frame->has_value()) {
      outcomes.emplace_back("end");
      return outcomes;
    }
    // The first `*` unwraps the expected and the second the optional.
    outcomes.push_back("body:" + **frame);
  }
}

struct FrameCase {
  const char* name;
  std::string input;
  std::vector<std::string> outcomes;
};

// The body is 52 bytes long, which is asserted below so that the "52" in the headers stays
// correct.
const std::string kBody52 = R"({"jsonrpc":"2.0","id":1,"method":"initialize","a":1})";

TEST(LenientFrameReader, Table) {
  ASSERT_EQ(kBody52.size(), 52u);
  // The rows cover these rules. Header names match in any case, and blanks around the name and
  // value are trimmed, including non-ASCII blanks. A plus sign is allowed. The last length wins. A
  // length that is unusable (negative, hex, empty, zero, over 64 bits, or with text or a space
  // inside) drops the whole block, and reading goes on with the next line. End of input before a
  // blank line ends cleanly; end after one, or inside a body, is "early eof".
  const std::vector<FrameCase> cases = {
      {"canonical", "Content-Length: 52\r\n\r\n" + kBody52, {"body:" + kBody52, "end"}},
      {"lower case, no blank", "content-length:52\r\n\r\n" + kBody52, {"body:" + kBody52, "end"}},
      {"capitals, blanks around colon and value", "CONTENT-LENGTH : 52 \r\n\r\n" + kBody52,
       {"body:" + kBody52, "end"}},
      {"plus sign", "Content-Length: +52\r\n\r\n" + kBody52, {"body:" + kBody52, "end"}},
      {"bare LF line ends", "Content-Length: 2\n\n{}", {"body:{}", "end"}},
      {"unicode blanks trimmed", "\xC2\xA0" "Content-Length:\xE3\x80\x80" "2\r\n\r\n{}",
       {"body:{}", "end"}},
      {"other headers ignored", "Content-Type: application/json\r\nContent-Length: 2\r\nX-A: b\r\n\r\n{}",
       {"body:{}", "end"}},
      {"lines without colon ignored", "garbage\r\nContent-Length: 2\r\nmore garbage\r\n\r\n{}",
       {"body:{}", "end"}},
      {"leading blank lines do nothing", "\r\n   \r\n\r\nContent-Length: 2\r\n\r\n{}", {"body:{}", "end"}},
      {"line of spaces ends the block", "Content-Length: 2\r\n \t \r\n{}", {"body:{}", "end"}},
      {"last of two lengths counts", "Content-Length: 3\r\ncontent-length: 5\r\n\r\nabcde",
       {"body:abcde", "end"}},
      {"last length unusable drops the block",
       "Content-Length: 3\r\nContent-Length: x\r\n\r\nContent-Length: 2\r\n\r\nhi", {"body:hi", "end"}},
      {"negative length dropped, reading goes on", "Content-Length: -5\r\n\r\nContent-Length: 3\r\n\r\nabc",
       {"body:abc", "end"}},
      {"hex length dropped", "Content-Length: 0x34\r\n\r\nContent-Length: 3\r\n\r\nabc", {"body:abc", "end"}},
      {"text after digits dropped", "Content-Length: 52 bytes\r\n\r\nContent-Length: 3\r\n\r\nabc",
       {"body:abc", "end"}},
      {"empty value dropped", "Content-Length:\r\n\r\nContent-Length: 3\r\n\r\nabc", {"body:abc", "end"}},
      {"zero dropped", "Content-Length: 0\r\n\r\nContent-Length: 3\r\n\r\nabc", {"body:abc", "end"}},
      {"no length dropped", "Content-Type: x\r\n\r\nContent-Length: 3\r\n\r\nabc", {"body:abc", "end"}},
      {"above 64 bits dropped", "Content-Length: 18446744073709551616\r\n\r\nContent-Length: 3\r\n\r\nabc",
       {"body:abc", "end"}},
      {"inner space dropped", "Content-Length: 5 2\r\n\r\nContent-Length: 3\r\n\r\nabc", {"body:abc", "end"}},
      {"dropped body bytes are read as header lines",
       "Content-Length: -5\r\n\r\n{\"a\":1}\r\n\r\nContent-Length: 1\r\n\r\nx", {"body:x", "end"}},
      {"two frames back to back", "Content-Length: 1\r\n\r\naContent-Length: 2\r\n\r\nbc",
       {"body:a", "body:bc", "end"}},
      {"body bytes kept exactly", std::string("Content-Length: 6\r\n\r\n\r\n\xFF\0:\n", 27),
       {std::string("body:\r\n\xFF\0:\n", 11), "end"}},
      {"empty input is a clean end", "", {"end"}},
      {"end inside a header block is a clean end", "Content-Length: 2\r\nContent-Type: x", {"end"}},
      {"end after the blank line is a failure", "Content-Length: 2\r\n\r\n", {"error:early eof"}},
      {"end inside a body is a failure", "Content-Length: 10\r\n\r\nabc", {"error:early eof"}},
      {"huge announced length with a short body", "Content-Length: 99999999999999\r\n\r\n{}",
       {"error:early eof"}},
      {"largest length with a short body", "Content-Length: 18446744073709551615\r\n\r\n{}",
       {"error:early eof"}},
      {"header line not UTF-8", "Content-Length: 2\xFF\r\n\r\n{}",
       {"error:stream did not contain valid UTF-8"}},
      {"line-framed JSON is a header line", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"x\"}\n", {"end"}},
  };
  // Each row uses a fresh pipe and reader, so no row's leftover bytes reach the next row.
  for (const auto& c : cases) {
    EXPECT_EQ(read_frames(c.input), c.outcomes) << c.name;
  }
}

// The body is 300000 bytes, more than one buffer or one pipe can hold, so it must be collected
// across many reads.
TEST(LenientFrameReader, BodiesLargerThanTheBufferAndThePipe) {
  std::string body(300'000, 'x');
  // The LFs, one every 1000 bytes starting at index 0, check that the body is taken by count and
  // never split at line ends.
  for (std::size_t i = 0; i < body.size(); i += 1000) body[i] = '\n';
  const std::string input = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body +
                            "Content-Length: 2\r\n\r\n{}";
  EXPECT_EQ(read_frames(input), (std::vector<std::string>{"body:" + body, "body:{}", "end"}));
}

// The parser allows one leading plus and leading zeros, and nothing but ASCII digits after that.
TEST(ParseDecimalU64, Table) {
  struct Case {
    std::string_view text;
    std::expected<std::uint64_t, std::string> result;
  };
  // "+" alone counts as an invalid digit rather than empty. The last row shows that a bad
  // character is reported in preference to overflow, even when the digits before it already exceed
  // 64 bits.
  const std::vector<Case> cases = {
      {"52", 52},
      {"+52", 52},
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"", std::unexpected("cannot parse integer from empty string")},
      {"+", std::unexpected("invalid digit found in string")},
      {"-1", std::unexpected("invalid digit found in string")},
      {"++1", std::unexpected("invalid digit found in string")},
      {"0x34", std::unexpected("invalid digit found in string")},
      {"5 2", std::unexpected("invalid digit found in string")},
      {"18446744073709551616", std::unexpected("number too large to fit in target type")},
      {"99999999999999999999999", std::unexpected("number too large to fit in target type")},
      {"99999999999999999999x", std::unexpected("invalid digit found in string")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_decimal_u64(c.text), c.result) << c.text;
  }
}

/// Reads everything from `fd` until end of file.
std::string drain(int fd) {
  // Reads until `read` returns 0 at the end or -1 on a failure; either one ends the loop.
  std::string out;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<std::size_t>(n));
  return out;
}

TEST(FrameWriter, WritesHeaderAndBodyAndLines) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FdWriter writer(fds[1]);
  // The length counts UTF-8 bytes, not characters.
  ASSERT_TRUE(write_frame(writer, "{\"t\":\"\xC3\xA9\"}"));
  // An empty body is still written as a frame with a zero length.
  ASSERT_TRUE(write_frame(writer, ""));
  // A line gets no header, only a trailing LF.
  ASSERT_TRUE(write_line(writer, "{\"a\":1}"));
  ::close(fds[1]);
  // The write end was closed just before this, so `drain` can see end of input; otherwise it would
  // block. The length 10 counts the bytes of `{"t":"é"}`: nine characters, one of which takes two
  // bytes. Frames follow each other with no separator.
  EXPECT_EQ(drain(fds[0]), "Content-Length: 10\r\n\r\n{\"t\":\"\xC3\xA9\"}Content-Length: 0\r\n\r\n{\"a\":1}\n");
  ::close(fds[0]);
}

TEST(FrameWriter, ClosedOutputIsAFailure) {
  // With SIGPIPE ignored, a write to a pipe with no reader returns an EPIPE failure instead of
  // ending the test process.
  ignore_sigpipe();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // The read end is already closed here, so every write to this pipe fails.
  FdWriter writer(fds[1]);
  auto frame = write_frame(writer, "{}");
  ASSERT_FALSE(frame);
  // The text is the system message followed by "(os error N)"; the kind is also set to BrokenPipe.
  EXPECT_EQ(frame.error().text(), "Broken pipe (os error 32)");
  EXPECT_EQ(frame.error().kind, IoErrorKind::BrokenPipe);
  // The writer can still be used after a failure, and it fails the same way.
  auto line = write_line(writer, "{}");
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().text(), "Broken pipe (os error 32)");
  ::close(fds[1]);
}

/// The next non-blank line, "<error: ...>" on a failure, nullopt at the end.
std::optional<std::string> next_line(BufferedReader& reader) {
  // The error is folded into a string so that one EXPECT_EQ can compare all three outcomes.
  auto line = read_nonblank_line(reader);
  if (!line) return "<error: " + line.error().text() + ">";
  return *line;
}

TEST(NonblankLineReader, SkipsBlankLinesAndTrims) {
  // The input has an empty line, a line of spaces with CRLF, a line with trailing spaces, a
  // tab-only line and a last line without LF.
  InputPipe pipe("\n  \r\n{\"a\":1}  \r\n\t\n{\"b\":2}");
  BufferedReader reader(pipe.fd());
  EXPECT_EQ(next_line(reader), std::optional<std::string>("{\"a\":1}"));
  // The last line counts without a final LF.
  EXPECT_EQ(next_line(reader), std::optional<std::string>("{\"b\":2}"));
  // nullopt means end of input.
  EXPECT_EQ(next_line(reader), std::optional<std::string>());
}

TEST(NonblankLineReader, InvalidUtf8FailsAndIsConsumed) {
  // The first line holds a byte sequence that is not valid UTF-8.
  InputPipe pipe("{\"a\":\"\xC3\x28\"}\n{}\n");
  BufferedReader reader(pipe.fd());
  auto bad = read_nonblank_line(reader);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "stream did not contain valid UTF-8");
  // Besides the text, the kind is set to InvalidData.
  EXPECT_EQ(bad.error().kind, IoErrorKind::InvalidData);
  // The bad line was consumed, so the next read returns the line after it.
  EXPECT_EQ(next_line(reader), std::optional<std::string>("{}"));
}

}  // namespace
}  // namespace mcp
