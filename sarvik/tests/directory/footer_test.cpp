/*
 * Checks the footer that a FooterProxy appends to everything written through it, and that
 * Footer::extract_footer splits off again. Expected files are built by hand from a body, a JSON
 * record, the record's little-endian u32 length and a u32 magic, then compared byte for byte with
 * the proxy's output. Extraction failures are checked for both kind and exact text. The JSON
 * reader is checked for key order, unknown keys, arrays, duplicates and length limits, and the
 * proxy for partial writes and a second termination.
 */
#include "sarvik/directory/footer.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "directory_test_util.hpp"

namespace sarvik {
namespace {

using common::IoErrorKind;
using testing::bytes_of;

// Puts the low byte first: 77 gives {0x4d, 0, 0, 0}, and 1337 (0x0539) gives {0x39, 0x05, 0, 0}.
std::vector<std::uint8_t> le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

/// body + json + u32 length + magic.
std::vector<std::uint8_t> managed_file(std::string_view body, std::string_view json, std::uint32_t magic = 1337) {
  // The length field counts only the JSON bytes. So an empty body with a 77-byte record makes a
  // file of 77 + 4 + 4 = 85 bytes.
  std::vector<std::uint8_t> out = bytes_of(body);
  out.insert(out.end(), json.begin(), json.end());
  auto len = le32(static_cast<std::uint32_t>(json.size()));
  out.insert(out.end(), len.begin(), len.end());
  auto m = le32(magic);
  out.insert(out.end(), m.begin(), m.end());
  return out;
}

/// Writes `body` through a FooterProxy into memory.
std::vector<std::uint8_t> write_with_footer(std::string_view body) {
  std::vector<std::uint8_t> out;
  bool terminated = false;
  // The in-memory writer sets terminated only when the proxy passes terminate_ref down to it; out
  // then holds the body and the footer together.
  FooterProxy proxy(std::make_unique<testing::MemoryTerminatingWriter>(&out, &terminated));
  EXPECT_TRUE(proxy.write_all(bytes_of(body)).has_value());
  EXPECT_TRUE(proxy.terminate_ref().has_value());
  EXPECT_TRUE(terminated);
  return out;
}

// The record as the proxy writes it, with no white space and with version before crc. Appending
// the decimal crc and "}" completes it, so for crc 0 it is 77 bytes.
constexpr std::string_view kEngineJsonPrefix =
    R"({"version":{"major":0,"minor":22,"patch":1,"index_format_version":6},"crc":)";

TEST(Footer, EmptyBodyGivesTheExact85Bytes) {
  auto bytes = write_with_footer("");
  std::string json = std::string(kEngineJsonPrefix) + "0}";
  ASSERT_EQ(json.size(), 77u);
  EXPECT_EQ(bytes, managed_file("", json));
  // Worked tail for an empty body: the last eight bytes are the length 77 (0x4d) and then the
  // magic 1337 (0x0539), each little-endian.
  ASSERT_EQ(bytes.size(), 85u);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 8, bytes.end()),
            (std::vector<std::uint8_t>{0x4d, 0, 0, 0, 0x39, 0x05, 0, 0}));

  auto [footer, body] = *Footer::extract_footer(common::FileSlice(bytes));
  EXPECT_EQ(body.len(), 0u);
  EXPECT_EQ(footer, Footer::new_footer(0));
}

TEST(Footer, ChecksumCoversTheBodyOnlyAndRoundTrips) {
  const std::string body(20000, 'q');  // several chunks through the proxy
  auto bytes = write_with_footer(body);
  // The whole body is hashed in one zlib crc32 call, while the proxy received it in chunks.
  // Equality shows that the proxy carries the running checksum across writes and leaves the footer
  // bytes out of it.
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  EXPECT_EQ(bytes, managed_file(body, std::string(kEngineJsonPrefix) + std::to_string(crc) + "}"));
  auto [footer, slice] = *Footer::extract_footer(common::FileSlice(bytes));
  EXPECT_EQ(footer.crc, crc);
  EXPECT_EQ(slice.len(), body.size());
  EXPECT_TRUE(footer.is_compatible().has_value());
}

struct ErrorCase {
  const char* name;
  std::vector<std::uint8_t> file;
  IoErrorKind kind;
  std::string message;
};

TEST(Footer, EveryExtractionErrorHasItsKindAndText) {
  const std::string ok_json = std::string(kEngineJsonPrefix) + "7}";
  std::vector<std::uint8_t> long_len = le32(50001);
  auto magic = le32(1337);
  long_len.insert(long_len.end(), magic.begin(), magic.end());
  std::vector<std::uint8_t> past_start = le32(100);
  past_start.insert(past_start.end(), magic.begin(), magic.end());

  // Worked cases: a file under 4 bytes fails before any read, and one of 4 to 7 bytes cannot fill
  // the eight-byte tail. 50001 is one past the largest accepted length. A declared 100 plus the
  // 8-byte tail gives 108, which exceeds the 8-byte file. The 75-byte prefix plus ten digits puts
  // 4294967296 (one above the u32 maximum) at column 85, and an x after the 77-byte record sits at
  // column 78. A parse that runs out of input is UnexpectedEof.
  const std::vector<ErrorCase> cases = {
      {"empty", {}, IoErrorKind::UnexpectedEof, "File corrupted. The file is smaller than 4 bytes (len=0)."},
      {"three bytes", {1, 2, 3}, IoErrorKind::UnexpectedEof,
       "File corrupted. The file is smaller than 4 bytes (len=3)."},
      {"four bytes", {1, 2, 3, 4}, IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"seven bytes", {1, 2, 3, 4, 5, 6, 7}, IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"bad magic", managed_file("body", ok_json, 1338), IoErrorKind::InvalidData,
       "Footer magic byte mismatch. File corrupted or index was created using old an sarvik version which is not "
       "supported anymore. Please use sarvik 0.15 or above to recreate the index."},
      {"json too long", long_len, IoErrorKind::InvalidData,
       "Footer seems invalid as it suggests a footer len of 50001. File is corrupted, or the index was created with "
       "a different & old version of sarvik."},
      {"footer past start", past_start, IoErrorKind::UnexpectedEof,
       "File corrupted. The file is smaller than it's footer bytes (len=108)."},
      {"missing crc", managed_file("", R"({"version":{"major":0,"minor":22,"patch":1,"index_format_version":6}})"),
       IoErrorKind::InvalidData, "missing field `crc` at line 1 column 69"},
      {"truncated json", managed_file("", R"({"version":{"major":0)"), IoErrorKind::UnexpectedEof,
       "EOF while parsing an object at line 1 column 21"},
      {"not json", managed_file("abc", "zz"), IoErrorKind::InvalidData, "expected value at line 1 column 1"},
      {"crc out of range", managed_file("", std::string(kEngineJsonPrefix) + "4294967296}"),
       IoErrorKind::InvalidData, "invalid value: integer `4294967296`, expected u32 at line 1 column 85"},
      {"trailing text", managed_file("", ok_json + "x"), IoErrorKind::InvalidData,
       "trailing characters at line 1 column 78"},
  };
  for (const auto& c : cases) {
    auto r = Footer::extract_footer(common::FileSlice(c.file));
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().kind(), c.kind) << c.name;
    EXPECT_EQ(r.error().to_string(), c.message) << c.name;
  }
}

TEST(Footer, AcceptsTheLongestFooterAndTheOtherJsonForms) {
  // A 50000-byte footer JSON (white space padding) is accepted.
  std::string padded = std::string(kEngineJsonPrefix) + "5}";
  // 77 bytes of record plus 49923 spaces make exactly 50000. White space after the object is
  // accepted, not reported as trailing characters.
  padded.append(50000 - padded.size(), ' ');
  auto r = Footer::extract_footer(common::FileSlice(managed_file("xy", padded)));
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_EQ(r->first.crc, 5u);
  EXPECT_EQ(r->second.len(), 2u);

  // Unknown keys are skipped, keys come in any order, arrays read by position.
  auto extra = Footer::from_json(
      R"({"x":[1,{"y":2}],"crc":9,"version":{"index_format_version":5,"patch":3,"minor":2,"major":1,"z":null}})");
  ASSERT_TRUE(extra.has_value()) << extra.error().text();
  EXPECT_EQ(*extra, (Footer{Version{1, 2, 3, 5}, 9}));
  // In the array form, the version comes first as four numbers in the order major, minor, patch,
  // format, and then the crc.
  auto array = Footer::from_json("[[0,21,0,4],17]");
  ASSERT_TRUE(array.has_value()) << array.error().text();
  EXPECT_EQ(*array, (Footer{Version{0, 21, 0, 4}, 17}));

  auto short_array = Footer::from_json("[[0,21,0],17]");
  ASSERT_FALSE(short_array.has_value());
  EXPECT_TRUE(short_array.error().message.starts_with("invalid length 3, expected struct Version with 4 elements"))
      << short_array.error().text();
  auto duplicate = Footer::from_json(R"({"crc":1,"crc":2})");
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error().message, "duplicate field `crc`");
}

TEST(Footer, VersionTestAcceptsFormatsFourToSix) {
  for (std::uint32_t format : {4u, 5u, 6u}) {
    // Only index_format_version varies between cases, so it alone decides the result.
    EXPECT_TRUE((Footer{Version{0, 22, 1, format}, 0}.is_compatible().has_value())) << format;
  }
  auto too_new = Footer{Version{0, 22, 1, 7}, 0}.is_compatible();
  ASSERT_FALSE(too_new.has_value());
  EXPECT_EQ(too_new.error().debug_string(),
            "Library version: 6, index version: 7. Change sarvik to a version compatible with index format 7 (e.g. "
            "0.22.x) and rebuild your project.");
  EXPECT_FALSE((Footer{Version{0, 22, 1, 3}, 0}.is_compatible().has_value()));
}

/// Accepts at most 3 bytes per write; the first write fails when asked to.
class TrickleWriter final : public common::TerminatingWrite {
 public:
  TrickleWriter(std::vector<std::uint8_t>* out, bool fail_first) : out_(out), fail_next_(fail_first) {}
  [[nodiscard]] common::IoResult<std::size_t> write(common::ByteSpan bytes) override {
    // std::exchange returns the old flag and clears it, so only the first call fails, and that
    // call stores nothing.
    if (std::exchange(fail_next_, false)) return std::unexpected(common::IoError::from_os_error(5));
    // The return value tells the caller how many bytes were taken, so write_all has to loop until
    // the rest is written.
    const std::size_t n = std::min<std::size_t>(bytes.size(), 3);
    out_->insert(out_->end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }
  [[nodiscard]] common::IoResult<void> flush() override { return {}; }
  [[nodiscard]] common::IoResult<void> terminate_ref() override { return {}; }

 private:
  std::vector<std::uint8_t>* out_;
  bool fail_next_;
};

TEST(FooterProxy, ChecksumCountsOnlyTheBytesTheFileAccepted) {
  std::vector<std::uint8_t> out;
  FooterProxy proxy(std::make_unique<TrickleWriter>(&out, true));
  auto failed = proxy.write(bytes_of("zzzz"));
  ASSERT_FALSE(failed.has_value());
  auto first = proxy.write(bytes_of("abcdefgh"));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, 3u);
  ASSERT_TRUE(proxy.write_all(bytes_of("defgh")).has_value());
  ASSERT_TRUE(proxy.terminate_ref().has_value());
  auto [footer, body] = *Footer::extract_footer(common::FileSlice(out));
  // The second write offered eight bytes but only "abc" was taken. If the proxy counted every
  // offered byte, "defgh" would be hashed twice; and if it counted the failed write, "zzzz" would
  // be included.
  EXPECT_EQ(footer.crc, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("abcdefgh"), 8)));
  EXPECT_EQ(body.len(), 8u);
}

TEST(FooterProxyDeathTest, TerminatingTwiceStopsTheProcess) {
  // With the threadsafe style, gtest runs the death test in a freshly started copy of the test
  // binary rather than a fork of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<std::uint8_t> out;
  bool terminated = false;
  FooterProxy proxy(std::make_unique<testing::MemoryTerminatingWriter>(&out, &terminated));
  ASSERT_TRUE(proxy.terminate_ref().has_value());
  EXPECT_DEATH((void)proxy.terminate_ref(), "FooterProxy terminated twice");
}

}  // namespace
}  // namespace sarvik
