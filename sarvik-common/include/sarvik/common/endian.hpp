#pragma once
// Fixed-width integers as bytes: little-endian (the engine's file forms) and
// big-endian (terms and keys, where byte order must be numeric order).

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sarvik/common/u128.hpp"

namespace sarvik::common {

static_assert(std::endian::native == std::endian::little, "the engine's in-memory forms assume little-endian");

/// The fixed little-endian form of a `T` from the sizeof(T) bytes at `p`; the
/// caller has checked that they exist.
template <class T>
[[nodiscard]] T load_le(const std::uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

/// Appends the fixed little-endian form of `value` to `out`.
template <class T>
void append_le(std::vector<std::uint8_t>& out, T value) {
  std::uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

/// An unsigned integer the big-endian helpers accept (u128 included).
template <class T>
concept BigEndianInt = std::unsigned_integral<T> || std::same_as<T, u128>;

/// Writes `value` big-endian (most significant byte first) into the
/// sizeof(T) bytes at `p`.
template <BigEndianInt T>
void store_be(std::uint8_t* p, T value) {
  if constexpr (sizeof(T) == 16) {
    store_be(p, static_cast<std::uint64_t>(value >> 64));
    store_be(p + 8, static_cast<std::uint64_t>(value));
  } else {
    const T swapped = std::byteswap(value);
    std::memcpy(p, &swapped, sizeof(T));
  }
}

/// The big-endian `T` in the sizeof(T) bytes at `p`; the caller has checked
/// that they exist.
template <BigEndianInt T>
[[nodiscard]] T load_be(const std::uint8_t* p) {
  if constexpr (sizeof(T) == 16) {
    return (static_cast<u128>(load_be<std::uint64_t>(p)) << 64) | load_be<std::uint64_t>(p + 8);
  } else {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return std::byteswap(value);
  }
}

/// Appends the big-endian form of `value` to `out`.
template <BigEndianInt T>
void append_be(std::vector<std::uint8_t>& out, T value) {
  std::uint8_t bytes[sizeof(T)];
  store_be(bytes, value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

}  // namespace sarvik::common
