/*
 * Writes and reads length-prefixed byte strings, UTF-8 text and lists of u64, each as a VInt count
 * followed by the payload. Serializers write into a Write sink, and readers advance a ByteSpan
 * past what they consume. A failed read therefore leaves the bytes already read consumed. Text is
 * checked as UTF-8 only when it is read.
 */
#include "sarvik/common/binary_serializable.hpp"

#include <string_view>

#include "corvel/utf8.hpp"

namespace sarvik::common {

IoResult<void> serialize_bytes(ByteSpan bytes, Write& writer) {
  // The length goes first, and a writer error returns before any payload byte is written.
  if (auto r = VInt(bytes.size()).serialize(writer); !r) return r;
  return writer.write_all(bytes);
}

IoResult<void> serialize_text(std::string_view text, Write& writer) {
  return serialize_bytes(ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), writer);
}

namespace {

// The bytes of a VInt-length-prefixed string. A length past the input consumes
// the rest and fails with "failed to fill whole buffer".
IoResult<ByteSpan> read_length_prefixed(ByteSpan& reader) {
  auto len = VInt::deserialize_u64(reader);
  if (!len) return std::unexpected(len.error());
  // The comparison is done in u64, so a length too large for size_t fails here before the cast
  // below.
  if (*len > reader.size()) {
    reader = reader.subspan(reader.size());
    return std::unexpected(IoError::unexpected_eof());
  }
  return read_exact(reader, static_cast<std::size_t>(*len));
}

}  // namespace

IoResult<std::vector<std::uint8_t>> deserialize_bytes(ByteSpan& reader) {
  auto bytes = read_length_prefixed(reader);
  if (!bytes) return std::unexpected(bytes.error());
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

IoResult<std::string> deserialize_text(ByteSpan& reader) {
  auto bytes = read_length_prefixed(reader);
  if (!bytes) return std::unexpected(bytes.error());
  // Invalid UTF-8 fails with invalid data, and the string's bytes stay consumed.
  if (!corvel::is_valid_utf8(*bytes)) return std::unexpected(IoError::invalid_data(kInvalidUtf8Message));
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

IoResult<void> serialize_vint_list(std::span<const std::uint64_t> values, Write& writer) {
  std::vector<std::uint8_t> buf;
  // Reserves the worst case of 10 bytes for the count and for each value, so nothing reallocates.
  // For example, 3 values reserve 40 bytes.
  buf.reserve(kMaxVIntLen * (values.size() + 1));
  VInt::serialize_into_vec(values.size(), buf);
  for (std::uint64_t v : values) VInt::serialize_into_vec(v, buf);
  return writer.write_all(buf);
}

IoResult<std::vector<std::uint64_t>> deserialize_vint_list(ByteSpan& reader) {
  auto count = VInt::deserialize_u64(reader);
  if (!count) return std::unexpected(count.error());
  std::vector<std::uint64_t> values;
  // Each VInt takes at least one byte, so the reservation is capped by the bytes left. A count of
  // 2^40 read from a 5-byte input reserves only 5 slots.
  values.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, reader.size())));
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto v = VInt::deserialize_u64(reader);
    if (!v) return std::unexpected(v.error());
    values.push_back(*v);
  }
  return values;
}

}  // namespace sarvik::common
