/*
 * Adds and checks a trailer on managed files: a JSON footer holding the engine version and a
 * CRC-32 of the body, followed by the JSON length and a magic number. FooterProxy sits in front of
 * another terminating writer, updates the CRC with every accepted byte, and writes the trailer on
 * terminate_ref. Footer::extract_footer reverses this: it checks the magic and the length, parses
 * the JSON through from_json, and returns the footer together with a slice of the body alone.
 * is_compatible then decides whether the recorded index format can be read.
 */
#include "sarvik/directory/footer.hpp"

#include <zlib.h>

#include <array>

#include "corvel/json_record.hpp"
#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/common/panic.hpp"

namespace sarvik {

namespace {

using common::IoError;
using common::IoErrorKind;
using corvel::json::Error;
using corvel::json::Reader;
using corvel::json::read_record;

/// The lowest index format this engine still reads.
constexpr std::uint32_t kMinReadableIndexFormat = 4;

// The bound makes the narrowing cast lossless; a larger number is a parse error.
std::expected<std::uint32_t, Error> read_u32(Reader& reader) {
  auto v = reader.read_u64("u32", UINT32_MAX);
  if (!v) return std::unexpected(v.error());
  return static_cast<std::uint32_t>(*v);
}

std::expected<Version, Error> read_version(Reader& reader) {
  Version v;
  // Each key's position here selects the field in the same position of the array below.
  static constexpr std::array<std::string_view, 4> kNames{"major", "minor", "patch", "index_format_version"};
  auto r = read_record(reader, "struct Version", kNames, [&](std::size_t i) -> std::expected<void, Error> {
    auto n = read_u32(reader);
    if (!n) return std::unexpected(n.error());
    std::uint32_t* fields[] = {&v.major, &v.minor, &v.patch, &v.index_format_version};
    *fields[i] = *n;
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return v;
}

}  // namespace

// Keys come in a fixed order with no whitespace; only numbers are inserted, so nothing needs
// escaping.
std::string Footer::to_json() const {
  return "{\"version\":{\"major\":" + std::to_string(version.major) + ",\"minor\":" + std::to_string(version.minor) +
         ",\"patch\":" + std::to_string(version.patch) +
         ",\"index_format_version\":" + std::to_string(version.index_format_version) +
         "},\"crc\":" + std::to_string(crc) + "}";
}

std::expected<Footer, Error> Footer::from_json(std::string_view json) {
  return corvel::json::read_text(json, corvel::json::NullWord::Null, [](Reader& reader) -> std::expected<Footer, Error> {
    Footer footer;
    static constexpr std::array<std::string_view, 2> kNames{"version", "crc"};
    auto r = read_record(reader, "struct Footer", kNames, [&](std::size_t i) -> std::expected<void, Error> {
      if (i == 0) {
        auto v = read_version(reader);
        if (!v) return std::unexpected(v.error());
        footer.version = *v;
      } else {
        auto c = read_u32(reader);
        if (!c) return std::unexpected(c.error());
        footer.crc = *c;
      }
      return {};
    });
    if (!r) return std::unexpected(r.error());
    return footer;
  });
}

// Reads the layout written by `FooterProxy::terminate_ref` below.
common::IoResult<std::pair<Footer, common::FileSlice>> Footer::extract_footer(const common::FileSlice& file) {
  const std::size_t len = file.len();
  // A file under 4 bytes gets a message naming its length; one shorter than the fixed tail gets a
  // bare end-of-file error.
  if (len < 4) {
    return std::unexpected(IoError::custom(
        IoErrorKind::UnexpectedEof,
        "File corrupted. The file is smaller than 4 bytes (len=" + std::to_string(len) + ")."));
  }
  if (len < kFooterFixedLen) return std::unexpected(IoError::unexpected_eof());
  auto tail = file.read_bytes_slice({len - kFooterFixedLen, len});
  if (!tail) return std::unexpected(tail.error());
  // The tail holds the JSON length first, then the magic.
  const std::uint32_t json_len = common::load_le<std::uint32_t>(tail->data());
  const std::uint32_t magic = common::load_le<std::uint32_t>(tail->data() + 4);
  if (magic != FOOTER_MAGIC) {
    return std::unexpected(IoError::invalid_data(
        "Footer magic byte mismatch. File corrupted or index was created using old an sarvik version which is not "
        "supported anymore. Please use sarvik 0.15 or above to recreate the index."));
  }
  if (json_len > kFooterMaxJsonLen) {
    return std::unexpected(IoError::invalid_data(
        "Footer seems invalid as it suggests a footer len of " + std::to_string(json_len) +
        ". File is corrupted, or the index was created with a different & old version of sarvik."));
  }
  // Summing in size_t keeps a length near the u32 maximum from wrapping.
  const std::size_t total = std::size_t{json_len} + kFooterFixedLen;
  if (len < total) {
    return std::unexpected(IoError::custom(
        IoErrorKind::UnexpectedEof,
        "File corrupted. The file is smaller than it's footer bytes (len=" + std::to_string(total) + ")."));
  }
  auto json = file.read_bytes_slice({len - total, len - kFooterFixedLen});
  if (!json) return std::unexpected(json.error());
  auto footer = from_json(std::string_view(reinterpret_cast<const char*>(json->data()), json->len()));
  if (!footer) {
    // Parse errors are split by their message: truncated JSON counts as an unexpected end of file,
    // anything else as invalid data.
    const bool eof = footer.error().message.starts_with("EOF while parsing");
    return std::unexpected(
        IoError::custom(eof ? IoErrorKind::UnexpectedEof : IoErrorKind::InvalidData, footer.error().text()));
  }
  // The body slice ends where the JSON begins, so readers never see the trailer.
  return std::pair{*footer, file.slice_to(len - total)};
}

// Accepts formats from 4 up to this engine's own. Example: format 3 and any format newer than the
// engine's are both rejected.
std::expected<void, Incompatibility> Footer::is_compatible() const {
  const std::uint32_t format = version.index_format_version;
  if (format >= kMinReadableIndexFormat && format <= VERSION.index_format_version) return {};
  return std::unexpected(Incompatibility::index_mismatch(VERSION, version));
}

// The CRC starts from zlib's initial value, so an empty body gets the CRC-32 of no bytes.
FooterProxy::FooterProxy(std::unique_ptr<common::TerminatingWrite> inner)
    : crc_(static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0))), inner_(std::move(inner)) {}

// Panics once the proxy is terminated. Bytes the inner writer does not accept never enter the CRC.
// crc32 takes a uInt length, so large spans are fed in chunks of at most UINT32_MAX.
common::IoResult<std::size_t> FooterProxy::write(common::ByteSpan bytes) {
  common::check(inner_ != nullptr && crc_.has_value(), "FooterProxy written after termination");
  auto n = inner_->write(bytes);
  if (!n) return n;
  // Only the prefix the file accepted enters the checksum.
  std::size_t done = 0;
  uLong crc = *crc_;
  while (done < *n) {
    const auto chunk = static_cast<uInt>(std::min<std::size_t>(*n - done, UINT32_MAX));
    crc = crc32(crc, bytes.data() + done, chunk);
    done += chunk;
  }
  crc_ = static_cast<std::uint32_t>(crc);
  return n;
}

common::IoResult<void> FooterProxy::flush() {
  common::check(inner_ != nullptr, "FooterProxy flushed after termination");
  return inner_->flush();
}

// Layout of a managed file (integers little-endian):
// | body        | any     | the bytes the writer received            |
// | footer JSON | n bytes | `Footer::to_json`, compact UTF-8          |
// | JSON length | 4       | n as u32                                 |
// | magic       | 4       | FOOTER_MAGIC (39 05 00 00)               |
common::IoResult<void> FooterProxy::terminate_ref() {
  common::check(inner_ != nullptr && crc_.has_value(), "FooterProxy terminated twice");
  // Emptying crc_ and inner_ marks the proxy as terminated, so any later write, flush or terminate
  // panics. The CRC covers the body only, not the trailer.
  const std::uint32_t crc = *std::exchange(crc_, std::nullopt);
  const std::string json = Footer::new_footer(crc).to_json();
  std::unique_ptr<common::TerminatingWrite> inner = std::move(inner_);
  const auto* json_bytes = reinterpret_cast<const std::uint8_t*>(json.data());
  // Written in layout order: the JSON, then its length, then the magic.
  if (auto r = inner->write_all({json_bytes, json.size()}); !r) return r;
  if (auto r = common::serialize(static_cast<std::uint32_t>(json.size()), *inner); !r) return r;
  if (auto r = common::serialize(FOOTER_MAGIC, *inner); !r) return r;
  return common::terminate(std::move(inner));
}

}  // namespace sarvik
