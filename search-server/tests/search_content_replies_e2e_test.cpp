// search_content's whole replies, byte for byte, in both framings, for notes
// whose text is hard to write back: quotes, backslashes, control characters,
// NUL, U+2028 and U+2029, emoji, text that looks like JSON escapes, a byte
// order mark, "\r\n" and lone "\r", and letters whose lower case has another
// byte length ("İ", "ẞ", final sigma), which moves the columns of a case-blind
// search.
//
// The expected replies in golden/search_content_replies.txt were written by
// the server before its reply path was rewritten to stream the result text;
// they are the reference the faster path must keep. Each entry is two lines:
// "<framing> <arguments>" and the reply body. With LORVEX_WRITE_GOLDEN set to
// a file name the test writes the replies it gets there instead of comparing
// (only for a reply that is meant to change).

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "e2e_support.hpp"

namespace lorvex::e2e {
namespace {

using mcp::testing::TempDir;
using mcp::testing::write_file;

const std::filesystem::path kGoldenReplies =
    std::filesystem::path(CORVEL_SOURCE_DIR) / "search-server" / "tests" / "golden" / "search_content_replies.txt";

// The notes, each with its own length and number of "hello" so that no two
// notes tie in score (ties would be ordered by segment, which the indexing
// threads decide).
void write_hard_notes(const std::filesystem::path& vault) {
  using namespace std::string_literals;
  write_file(vault / "plain.md", "hello world\nHello again, HELLO!\n");
  write_file(vault / "quotes \"q\" back\\slash.md",
             "She said \"hello\" to me.\nA back\\slash before hello: C:\\hello\\path \\\\ \"\"\n");
  write_file(vault / "ctrl\tname.md",
             "tab\there hello\x01\x1f\x7f end\nnul \0 hello nul\nform\ffeed hello\b bell\a esc\x1b\n"s);
  write_file(vault / "separators.md",
             "line\u2028separator hello\u2029para words\nnext\u0085line hello\n\u00a0 hello nbsp \u00a0\n"
             "\u3000hello ideographic\u3000\n");
  write_file(vault / "emoji.md",
             "\U0001F642hello\U0001F642 and \U0001F469\u200D\U0001F469\u200D\U0001F467 hello\n"
             "\U0001F642\U0001F642 \U0001F331 hello hello hello\n");
  write_file(vault / "turkish.md", "\u0130stanbul hello\n\u0130\u0130\u0130 hello \u0130\nI\u015EIK hello \u0131 "
                                   "\u0131\u015f\u0131k\n");
  write_file(vault / "sharp.md", "GRO\u1E9EE hello Stra\u00DFe\n\u1E9E\u1E9E hello stra\u00DFe STRASSE\n");
  write_file(vault / "greek.md", "\u039F\u0394\u03A5\u03A3\u03A3\u0395\u03A5\u03A3 hello \u03C3\u03C2\n"
                                 "\u03A3hello \u03A3\u03A3 \u03BF\u03B4\u03C5\u03C3\u03C3\u03B5\u03C5\u03C2\n");
  write_file(vault / "crlf.md", "first hello\r\nsecond\r hello\r\n  \t hello padded \t \r\n\r\nlast hello");
  write_file(vault / "escape-lookalikes.md",
             "text \\u0000 and \\ud83d hello \\n not a newline\n\\\"hello\\\" \\\\u2028 \\/\n");
  write_file(vault / "bom.md", "\xEF\xBB\xBFhello at the very start of the note\n");
  write_file(vault / "word-edges.md",
             "\u00E9hello hello_x hello\u0663 (hello) xhello hello\u00B2 \u00B2hello hello end\n");
  std::string long_line;
  for (int i = 0; i < 12; ++i) long_line += i % 7 == 0 ? "HeLLo " : "hello ";
  write_file(vault / "long.md", long_line + "\n");
  write_file(vault / "ru" / "\u043C\u0438\u0440.md",
             "\u041F\u0440\u0438\u0432\u0435\u0442 \u041C\u0418\u0420 hello\n\u0451\u043B\u043A\u0430 \u0438 "
             "\u043C\u0438\u0440 hello \u041C\u0438\u0440\n");
  write_file(vault / "overlap.md", "hellohello hell lo hellhello hello hello hello hello\nlo and behold, hell: yellow\n");
}

// The argument texts, sent in this order to one server per framing.
const std::vector<std::string> kGoldenArguments = {
    R"({"query":"hello"})",
    R"({"query":"hello","max_results":4})",
    R"({"query":"HELLO","case_sensitive":true})",
    R"({"query":"hello","whole_word":true})",
    R"({"query":"Hello","whole_word":true,"case_sensitive":true})",
    R"({"query":"hell"})",
    R"({"query":"lo"})",
    R"({"query":"\u0130stanbul"})",
    R"({"query":"i\u0307stanbul"})",
    R"({"query":"\u0131\u015f\u0131k"})",
    R"({"query":"I\u015EIK","case_sensitive":true})",
    R"({"query":"\u1E9E"})",
    R"({"query":"stra\u00DFe"})",
    R"({"query":"GRO\u1E9EE","whole_word":true})",
    R"({"query":"\u039F\u0394\u03A5\u03A3\u03A3\u0395\u03A5\u03A3"})",
    R"({"query":"\u03C3\u03C2"})",
    R"({"query":"\u043C\u0438\u0440"})",
    R"({"query":"\u041C\u0418\u0420","case_sensitive":true})",
    R"({"query":"\u043C\u0438\u0440","whole_word":true})",
    R"({"query":"hello \ud83d\ude42"})",
    R"({"query":"\"hello\""})",
    R"({"query":"hello world"})",
    R"({"query":"hello AND ("})",
    R"({"query":"hello","max_results":0})",
    R"({"query":"separator hello"})",
    R"({"query":"hello\u2029para"})",
    R"({"query":"nul"})",
    R"({"query":"ideographic"})",
    R"({"query":"padded"})",
    R"({"query":"HELLO","whole_word":true})",
};

std::string golden_framing_name(Framing framing) {
  return framing == Framing::Line ? "line" : "content-length";
}

class SearchContentReplies : public ::testing::TestWithParam<Framing> {
 protected:
  void SetUp() override { write_hard_notes(vault_.path()); }
  TempDir vault_;
};

TEST_P(SearchContentReplies, SameBytesAsBefore) {
  const Framing framing = GetParam();
  std::vector<std::string> replies;
  {
    Server server(vault_.path(), framing);
    for (const std::string& arguments : kGoldenArguments) replies.push_back(server.call("search_content", arguments));
    EXPECT_EQ(server.finish(), 0);
  }
  for (const std::string& reply : replies) {
    // One reply per line in the file: a raw line break would be a bug anyway.
    ASSERT_EQ(reply.find('\n'), std::string::npos) << reply;
  }

  if (const char* out = std::getenv("LORVEX_WRITE_GOLDEN"); out != nullptr && *out != '\0') {
    std::ofstream file(std::string(out) + "." + golden_framing_name(framing), std::ios::binary);
    for (std::size_t i = 0; i < replies.size(); ++i) {
      file << golden_framing_name(framing) << ' ' << kGoldenArguments[i] << '\n' << replies[i] << '\n';
    }
    GTEST_SKIP() << "replies written";
  }

  std::ifstream file(kGoldenReplies, std::ios::binary);
  ASSERT_TRUE(file) << kGoldenReplies;
  std::vector<std::string> expected;
  std::string header, body;
  const std::string prefix = golden_framing_name(framing) + ' ';
  while (std::getline(file, header) && std::getline(file, body)) {
    if (header.starts_with(prefix)) {
      ASSERT_EQ(header.substr(prefix.size()), kGoldenArguments.at(expected.size()));
      expected.push_back(body);
    }
  }
  ASSERT_EQ(expected.size(), kGoldenArguments.size());
  for (std::size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(replies[i], expected[i]) << "arguments " << kGoldenArguments[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Framings, SearchContentReplies,
                         ::testing::Values(Framing::ContentLength, Framing::Line), framing_name);

}  // namespace
}  // namespace lorvex::e2e
