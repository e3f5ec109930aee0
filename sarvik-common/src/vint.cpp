#include "sarvik/common/vint.hpp"

#include "sarvik/common/panic.hpp"

namespace sarvik::common {

namespace {

constexpr std::uint8_t kStopBit = 0x80;

IoError end_of_buffer() { return IoError::invalid_data(kVIntEndOfBufferMessage); }

// The VInt form of `value` (u64 or u128) into `buffer`; returns its length.
template <class T, std::size_t N>
std::size_t encode_into(T value, std::array<std::uint8_t, N>& buffer) {
  std::size_t n = 0;
  while (value >= 128) {
    buffer[n++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  }
  buffer[n++] = static_cast<std::uint8_t>(value) | kStopBit;
  return n;
}

// Reads a VInt of at most N bytes from the front of `reader` and advances it
// past what was read; a longer one fails with `too_long`.
template <class T, std::size_t N>
IoResult<T> decode(ByteSpan& reader, const char* too_long) {
  T result = 0;
  std::size_t i = 0;
  for (; i < reader.size(); ++i) {
    if (i == N) {
      reader = reader.subspan(i);
      return std::unexpected(IoError::invalid_data(too_long));
    }
    const std::uint8_t b = reader[i];
    result |= static_cast<T>(b & 0x7F) << (7 * i);
    if (b & kStopBit) {
      reader = reader.subspan(i + 1);
      return result;
    }
  }
  reader = reader.subspan(i);
  return std::unexpected(end_of_buffer());
}

template <class T, std::size_t N>
void append_encoded(T value, std::vector<std::uint8_t>& out) {
  std::array<std::uint8_t, N> buf;
  const std::size_t n = encode_into(value, buf);
  out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
}

template <class T, std::size_t N>
IoResult<void> write_encoded(T value, Write& writer) {
  std::array<std::uint8_t, N> buf;
  const std::size_t n = encode_into(value, buf);
  return writer.write_all(ByteSpan(buf.data(), n));
}

}  // namespace

std::size_t VInt::serialize_into(std::uint64_t value, std::array<std::uint8_t, kMaxVIntLen>& buffer) {
  return encode_into(value, buffer);
}

void VInt::serialize_into_vec(std::uint64_t value, std::vector<std::uint8_t>& out) {
  append_encoded<std::uint64_t, kMaxVIntLen>(value, out);
}

IoResult<void> VInt::serialize(Write& writer) const {
  return write_encoded<std::uint64_t, kMaxVIntLen>(value_, writer);
}

IoResult<VInt> VInt::deserialize(ByteSpan& reader) {
  auto v = deserialize_u64(reader);
  if (!v) return std::unexpected(v.error());
  return VInt(*v);
}

IoResult<std::uint64_t> VInt::deserialize_u64(ByteSpan& reader) {
  return decode<std::uint64_t, kMaxVIntLen>(reader, "Invalid VInt: more than 10 bytes");
}

namespace {

// Length of the u32 VInt at the front of data (1..5), 0 when no stop bit is
// found within 5 bytes or the data.
std::size_t u32_vint_len(ByteSpan data) {
  const std::size_t limit = data.size() < 5 ? data.size() : 5;
  for (std::size_t i = 0; i < limit; ++i) {
    if (data[i] & kStopBit) return i + 1;
  }
  return 0;
}

// The u32 VInt of `len` bytes (from u32_vint_len) at the front of data; advances past it.
std::uint32_t take_u32(ByteSpan& data, std::size_t len) {
  std::uint32_t result = 0;
  for (std::size_t i = 0; i < len; ++i) {
    result |= static_cast<std::uint32_t>(data[i] & 0x7F) << (7 * i);
  }
  data = data.subspan(len);
  return result;
}

}  // namespace

std::uint32_t read_u32_vint(ByteSpan& data) {
  const std::size_t len = u32_vint_len(data);
  if (len == 0) panic(kInvalidVInt32Message);
  return take_u32(data, len);
}

IoResult<std::uint32_t> try_read_u32_vint(ByteSpan& data) {
  const std::size_t len = u32_vint_len(data);
  if (len == 0) return std::unexpected(IoError::invalid_data(kInvalidVInt32Message));
  return take_u32(data, len);
}

std::size_t serialize_vint_u128_into(u128 value, std::array<std::uint8_t, kMaxVIntU128Len>& buffer) {
  return encode_into(value, buffer);
}

void serialize_vint_u128(u128 value, std::vector<std::uint8_t>& out) {
  append_encoded<u128, kMaxVIntU128Len>(value, out);
}

IoResult<void> VIntU128::serialize(Write& writer) const {
  return write_encoded<u128, kMaxVIntU128Len>(value_, writer);
}

IoResult<VIntU128> VIntU128::deserialize(ByteSpan& reader) {
  auto v = decode<u128, kMaxVIntU128Len>(reader, "Invalid VInt: more than 19 bytes");
  if (!v) return std::unexpected(v.error());
  return VIntU128(*v);
}

}  // namespace sarvik::common
