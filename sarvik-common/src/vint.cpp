#include "sarvik/common/vint.hpp"

#include "sarvik/common/panic.hpp"

namespace sarvik::common {

namespace {

constexpr std::uint8_t kStopBit = 0x80;

IoError end_of_buffer() { return IoError::invalid_data(kVIntEndOfBufferMessage); }

}  // namespace

std::size_t VInt::serialize_into(std::uint64_t value, std::array<std::uint8_t, kMaxVIntLen>& buffer) {
  std::size_t n = 0;
  while (value >= 128) {
    buffer[n++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  }
  buffer[n++] = static_cast<std::uint8_t>(value) | kStopBit;
  return n;
}

void VInt::serialize_into_vec(std::uint64_t value, std::vector<std::uint8_t>& out) {
  std::array<std::uint8_t, kMaxVIntLen> buf;
  const std::size_t n = serialize_into(value, buf);
  out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
}

IoResult<void> VInt::serialize(Write& writer) const {
  std::array<std::uint8_t, kMaxVIntLen> buf;
  const std::size_t n = serialize_into(value_, buf);
  return writer.write_all(ByteSpan(buf.data(), n));
}

IoResult<VInt> VInt::deserialize(ByteSpan& reader) {
  auto v = deserialize_u64(reader);
  if (!v) return std::unexpected(v.error());
  return VInt(*v);
}

IoResult<std::uint64_t> VInt::deserialize_u64(ByteSpan& reader) {
  std::uint64_t result = 0;
  std::size_t i = 0;
  for (; i < reader.size(); ++i) {
    if (i == kMaxVIntLen) {
      reader = reader.subspan(i);
      return std::unexpected(IoError::invalid_data("Invalid VInt: more than 10 bytes"));
    }
    const std::uint8_t b = reader[i];
    result |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if (b & kStopBit) {
      reader = reader.subspan(i + 1);
      return result;
    }
  }
  reader = reader.subspan(i);
  return std::unexpected(end_of_buffer());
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

std::uint32_t assemble_u32(ByteSpan data, std::size_t len) {
  std::uint32_t result = 0;
  for (std::size_t i = 0; i < len; ++i) {
    result |= static_cast<std::uint32_t>(data[i] & 0x7F) << (7 * i);
  }
  return result;
}

}  // namespace

std::uint32_t read_u32_vint(ByteSpan& data) {
  const std::size_t len = u32_vint_len(data);
  if (len == 0) panic(kInvalidVInt32Message);
  const std::uint32_t v = assemble_u32(data, len);
  data = data.subspan(len);
  return v;
}

IoResult<std::uint32_t> try_read_u32_vint(ByteSpan& data) {
  const std::size_t len = u32_vint_len(data);
  if (len == 0) return std::unexpected(IoError::invalid_data(kInvalidVInt32Message));
  const std::uint32_t v = assemble_u32(data, len);
  data = data.subspan(len);
  return v;
}

std::size_t serialize_vint_u128_into(u128 value, std::array<std::uint8_t, kMaxVIntU128Len>& buffer) {
  std::size_t n = 0;
  while (value >= 128) {
    buffer[n++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  }
  buffer[n++] = static_cast<std::uint8_t>(value) | kStopBit;
  return n;
}

void serialize_vint_u128(u128 value, std::vector<std::uint8_t>& out) {
  std::array<std::uint8_t, kMaxVIntU128Len> buf;
  const std::size_t n = serialize_vint_u128_into(value, buf);
  out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
}

IoResult<void> VIntU128::serialize(Write& writer) const {
  std::array<std::uint8_t, kMaxVIntU128Len> buf;
  const std::size_t n = serialize_vint_u128_into(value_, buf);
  return writer.write_all(ByteSpan(buf.data(), n));
}

IoResult<VIntU128> VIntU128::deserialize(ByteSpan& reader) {
  u128 result = 0;
  std::size_t i = 0;
  for (; i < reader.size(); ++i) {
    if (i == kMaxVIntU128Len) {
      reader = reader.subspan(i);
      return std::unexpected(IoError::invalid_data("Invalid VInt: more than 19 bytes"));
    }
    const std::uint8_t b = reader[i];
    result |= static_cast<u128>(b & 0x7F) << (7 * i);
    if (b & kStopBit) {
      reader = reader.subspan(i + 1);
      return VIntU128(result);
    }
  }
  reader = reader.subspan(i);
  return std::unexpected(end_of_buffer());
}

}  // namespace sarvik::common
