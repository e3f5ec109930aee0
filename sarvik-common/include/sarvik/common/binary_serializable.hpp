#pragma once
// `BinarySerializable`: the fixed forms of engine values, written and read here.
//
// | value            | form                                                   |
// |------------------|--------------------------------------------------------|
// | u8               | 1 byte                                                 |
// | bool             | 1 byte, 0 = false, 1 = true                            |
// | u16 / u32 / u64  | 2 / 4 / 8 bytes little-endian                          |
// | i64              | 8 bytes little-endian two's complement                 |
// | u128             | 16 bytes little-endian (low 8 bytes first)             |
// | VInt / VIntU128  | the variable form (vint.hpp)                           |
// | text             | VInt byte length, then the UTF-8 bytes                 |
// | byte string      | VInt byte length, then the bytes                       |
// | array            | VInt element count, then each element in its own form  |
//
// Readers take a `ByteSpan&` and advance it. Short input: unexpected end of
// input, "failed to fill whole buffer" (VInt elements: the VInt error).
// Counts read from the input never drive a reservation larger than the
// bytes that remain.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "sarvik/common/endian.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/u128.hpp"
#include "sarvik/common/vint.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::common {

/// The bool reader's error (kind invalid data).
inline constexpr const char* kInvalidBoolMessage = "invalid bool value on deserialization, data corrupted";
/// The text reader's error for bytes that are not UTF-8 (kind invalid data).
inline constexpr const char* kInvalidUtf8Message = "stream did not contain valid UTF-8";

/// Specialised for each serializable type T with:
///   static IoResult<void> serialize(const T&, Write&);
///   static IoResult<T> deserialize(ByteSpan&);
///   static std::uint64_t num_bytes(const T&);   // what serialize would write
template <class T>
struct BinarySerializable;

/// Writes `value` in its form; the writer's error is returned unchanged.
template <class T>
[[nodiscard]] IoResult<void> serialize(const T& value, Write& writer) {
  return BinarySerializable<T>::serialize(value, writer);
}
/// Reads a `T` from the front of `reader` and advances it.
template <class T>
[[nodiscard]] IoResult<T> deserialize(ByteSpan& reader) {
  return BinarySerializable<T>::deserialize(reader);
}
/// The number of bytes `serialize(value)` writes, computed without writing.
template <class T>
[[nodiscard]] std::uint64_t num_bytes(const T& value) {
  return BinarySerializable<T>::num_bytes(value);
}
/// `value` serialized into a new byte vector.
template <class T>
[[nodiscard]] std::vector<std::uint8_t> serialize_to_vec(const T& value) {
  VecWriter w;
  (void)BinarySerializable<T>::serialize(value, w);  // in-memory writes never fail
  return w.take();
}

/// Takes exactly `n` bytes from the front of `reader`, or fails with
/// `IoError::unexpected_eof()` leaving `reader` unchanged.
[[nodiscard]] inline IoResult<ByteSpan> read_exact(ByteSpan& reader, std::size_t n) {
  if (reader.size() < n) return std::unexpected(IoError::unexpected_eof());
  ByteSpan head = reader.first(n);
  reader = reader.subspan(n);
  return head;
}

/// Writes a borrowed text: VInt byte length, then the bytes.
[[nodiscard]] IoResult<void> serialize_text(std::string_view text, Write& writer);
/// Writes a borrowed byte string: VInt byte length, then the bytes.
[[nodiscard]] IoResult<void> serialize_bytes(ByteSpan bytes, Write& writer);
/// Reads a byte string. A length past the input fails with "failed to fill whole buffer".
[[nodiscard]] IoResult<std::vector<std::uint8_t>> deserialize_bytes(ByteSpan& reader);
/// Reads a text. A length past the input fails with "failed to fill whole
/// buffer" (never a shortened text); bytes that are not UTF-8 fail with
/// invalid data "stream did not contain valid UTF-8".
[[nodiscard]] IoResult<std::string> deserialize_text(ByteSpan& reader);
/// Writes a list of u64 as the engine writes vectors of integers: VInt count, then each value as a VInt.
[[nodiscard]] IoResult<void> serialize_vint_list(std::span<const std::uint64_t> values, Write& writer);
/// Reads a list written by `serialize_vint_list`.
[[nodiscard]] IoResult<std::vector<std::uint64_t>> deserialize_vint_list(ByteSpan& reader);

namespace detail {

template <class T>
struct FixedLe {
  static IoResult<void> serialize(const T& value, Write& writer) {
    std::array<std::uint8_t, sizeof(T)> buf;
    std::memcpy(buf.data(), &value, sizeof(T));
    return writer.write_all(buf);
  }
  static IoResult<T> deserialize(ByteSpan& reader) {
    auto bytes = read_exact(reader, sizeof(T));
    if (!bytes) return std::unexpected(bytes.error());
    return load_le<T>(bytes->data());
  }
  static std::uint64_t num_bytes(const T&) { return sizeof(T); }
};

}  // namespace detail

template <>
struct BinarySerializable<std::uint8_t> : detail::FixedLe<std::uint8_t> {};
template <>
struct BinarySerializable<std::uint16_t> : detail::FixedLe<std::uint16_t> {};
template <>
struct BinarySerializable<std::uint32_t> : detail::FixedLe<std::uint32_t> {};
template <>
struct BinarySerializable<std::uint64_t> : detail::FixedLe<std::uint64_t> {};
template <>
struct BinarySerializable<std::int64_t> : detail::FixedLe<std::int64_t> {};
template <>
struct BinarySerializable<u128> : detail::FixedLe<u128> {};

template <>
struct BinarySerializable<bool> {
  static IoResult<void> serialize(const bool& value, Write& writer) {
    const std::uint8_t b = value ? 1 : 0;
    return writer.write_all(ByteSpan(&b, 1));
  }
  static IoResult<bool> deserialize(ByteSpan& reader) {
    auto b = detail::FixedLe<std::uint8_t>::deserialize(reader);
    if (!b) return std::unexpected(b.error());
    if (*b > 1) return std::unexpected(IoError::invalid_data(kInvalidBoolMessage));
    return *b == 1;
  }
  static std::uint64_t num_bytes(const bool&) { return 1; }
};

template <>
struct BinarySerializable<VInt> {
  static IoResult<void> serialize(const VInt& value, Write& writer) { return value.serialize(writer); }
  static IoResult<VInt> deserialize(ByteSpan& reader) { return VInt::deserialize(reader); }
  static std::uint64_t num_bytes(const VInt& value) { return VInt::encoded_len(value.val()); }
};

template <>
struct BinarySerializable<VIntU128> {
  static IoResult<void> serialize(const VIntU128& value, Write& writer) { return value.serialize(writer); }
  static IoResult<VIntU128> deserialize(ByteSpan& reader) { return VIntU128::deserialize(reader); }
  static std::uint64_t num_bytes(const VIntU128& value) {
    std::array<std::uint8_t, kMaxVIntU128Len> buf;
    return serialize_vint_u128_into(value.val(), buf);
  }
};

/// Text: VInt byte length, then the UTF-8 bytes.
template <>
struct BinarySerializable<std::string> {
  static IoResult<void> serialize(const std::string& value, Write& writer) {
    return serialize_text(value, writer);
  }
  static IoResult<std::string> deserialize(ByteSpan& reader) { return deserialize_text(reader); }
  static std::uint64_t num_bytes(const std::string& value) {
    return VInt::encoded_len(value.size()) + value.size();
  }
};

/// Byte string (= array of bytes): VInt length, then the bytes.
template <>
struct BinarySerializable<std::vector<std::uint8_t>> {
  static IoResult<void> serialize(const std::vector<std::uint8_t>& value, Write& writer) {
    return serialize_bytes(value, writer);
  }
  static IoResult<std::vector<std::uint8_t>> deserialize(ByteSpan& reader) {
    return deserialize_bytes(reader);
  }
  static std::uint64_t num_bytes(const std::vector<std::uint8_t>& value) {
    return VInt::encoded_len(value.size()) + value.size();
  }
};

/// Array: VInt element count, then each element in its own form. Every form
/// takes at least one byte, so the reservation is capped by the bytes left.
template <class T>
struct BinarySerializable<std::vector<T>> {
  static IoResult<void> serialize(const std::vector<T>& values, Write& writer) {
    if (auto r = VInt(values.size()).serialize(writer); !r) return r;
    for (const T& v : values) {
      if (auto r = BinarySerializable<T>::serialize(v, writer); !r) return r;
    }
    return {};
  }
  static IoResult<std::vector<T>> deserialize(ByteSpan& reader) {
    auto count = VInt::deserialize_u64(reader);
    if (!count) return std::unexpected(count.error());
    std::vector<T> values;
    values.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, reader.size())));
    for (std::uint64_t i = 0; i < *count; ++i) {
      auto v = BinarySerializable<T>::deserialize(reader);
      if (!v) return std::unexpected(v.error());
      values.push_back(std::move(*v));
    }
    return values;
  }
  static std::uint64_t num_bytes(const std::vector<T>& values) {
    std::uint64_t n = VInt::encoded_len(values.size());
    for (const T& v : values) n += BinarySerializable<T>::num_bytes(v);
    return n;
  }
};

}  // namespace sarvik::common
