#pragma once
// Order-preserving images of the engine's value types: u64, u32, i64, f64,
// bool and `DateTime` map to u64, `Ipv6Addr` to u128, so that a < b exactly
// when image(a) < image(b); each image maps back to the value it came from.
//
// | type     | to u64                                  | from u64                                |
// |----------|-----------------------------------------|-----------------------------------------|
// | u64      | unchanged                               | unchanged                               |
// | u32      | zero-extended                           | the low 32 bits                         |
// | i64      | top bit flipped (x + 2^63 mod 2^64)     | top bit flipped back                    |
// | DateTime | its nanosecond count, mapped as i64     | mapped back as i64, taken as nanoseconds|
// | bool     | false 0, true 1                         | 0 false, anything else true             |
// | f64      | sign clear: bits ^ 2^63; set: ~bits     | top set: u ^ 2^63; clear: ~u            |
//
// The f64 image puts negative NaNs below -inf, -0.0 (2^63 - 1) just below
// +0.0 (2^63), and positive NaNs above +inf. `Ipv6Addr` maps to its 16 bytes
// read as one big-endian number.

#include <bit>
#include <concepts>
#include <cstdint>

#include "sarvik/common/datetime.hpp"
#include "sarvik/common/ip_addr.hpp"
#include "sarvik/common/u128.hpp"

namespace sarvik::common {

/// The top bit of a u64: flipping it turns i64 order into u64 order.
inline constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

/// The order-preserving u64 image of an i64.
[[nodiscard]] constexpr std::uint64_t i64_to_u64(std::int64_t value) {
  return static_cast<std::uint64_t>(value) ^ kSignBit;
}
/// The inverse of `i64_to_u64`.
[[nodiscard]] constexpr std::int64_t u64_to_i64(std::uint64_t image) {
  return static_cast<std::int64_t>(image ^ kSignBit);
}
/// The order-preserving u64 image of an f64 (bit-exact: every NaN, -0.0 and
/// +0.0 keep their own image).
[[nodiscard]] constexpr std::uint64_t f64_to_u64(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  return (bits & kSignBit) == 0 ? bits ^ kSignBit : ~bits;
}
/// The inverse of `f64_to_u64`.
[[nodiscard]] constexpr double u64_to_f64(std::uint64_t image) {
  return std::bit_cast<double>((image & kSignBit) != 0 ? image ^ kSignBit : ~image);
}

/// Specialised for each type with an order-preserving u64 image:
///   static constexpr std::uint64_t to_u64(T);
///   static constexpr T from_u64(std::uint64_t);
template <class T>
struct MonotonicallyMappableToU64;

template <>
struct MonotonicallyMappableToU64<std::uint64_t> {
  static constexpr std::uint64_t to_u64(std::uint64_t value) { return value; }
  static constexpr std::uint64_t from_u64(std::uint64_t image) { return image; }
};

template <>
struct MonotonicallyMappableToU64<std::uint32_t> {
  static constexpr std::uint64_t to_u64(std::uint32_t value) { return value; }
  static constexpr std::uint32_t from_u64(std::uint64_t image) { return static_cast<std::uint32_t>(image); }
};

template <>
struct MonotonicallyMappableToU64<std::int64_t> {
  static constexpr std::uint64_t to_u64(std::int64_t value) { return i64_to_u64(value); }
  static constexpr std::int64_t from_u64(std::uint64_t image) { return u64_to_i64(image); }
};

template <>
struct MonotonicallyMappableToU64<double> {
  static constexpr std::uint64_t to_u64(double value) { return f64_to_u64(value); }
  static constexpr double from_u64(std::uint64_t image) { return u64_to_f64(image); }
};

template <>
struct MonotonicallyMappableToU64<bool> {
  static constexpr std::uint64_t to_u64(bool value) { return value ? 1 : 0; }
  static constexpr bool from_u64(std::uint64_t image) { return image != 0; }
};

template <>
struct MonotonicallyMappableToU64<DateTime> {
  static constexpr std::uint64_t to_u64(DateTime value) { return i64_to_u64(value.into_timestamp_nanos()); }
  static constexpr DateTime from_u64(std::uint64_t image) {
    return DateTime::from_timestamp_nanos(u64_to_i64(image));
  }
};

/// A type with an order-preserving u64 image.
template <class T>
concept MappableToU64 = requires(T value, std::uint64_t image) {
  { MonotonicallyMappableToU64<T>::to_u64(value) } -> std::same_as<std::uint64_t>;
  { MonotonicallyMappableToU64<T>::from_u64(image) } -> std::same_as<T>;
};

/// The u64 image of `value`.
template <MappableToU64 T>
[[nodiscard]] constexpr std::uint64_t to_u64(T value) {
  return MonotonicallyMappableToU64<T>::to_u64(value);
}
/// The value whose u64 image is `image`.
template <MappableToU64 T>
[[nodiscard]] constexpr T from_u64(std::uint64_t image) {
  return MonotonicallyMappableToU64<T>::from_u64(image);
}

/// Specialised for each type with an order-preserving u128 image:
///   static u128 to_u128(const T&);
///   static T from_u128(u128);
template <class T>
struct MonotonicallyMappableToU128;

template <>
struct MonotonicallyMappableToU128<u128> {
  static constexpr u128 to_u128(u128 value) { return value; }
  static constexpr u128 from_u128(u128 image) { return image; }
};

template <>
struct MonotonicallyMappableToU128<Ipv6Addr> {
  static u128 to_u128(const Ipv6Addr& value) { return value.to_u128(); }
  static Ipv6Addr from_u128(u128 image) { return Ipv6Addr::from_u128(image); }
};

/// A type with an order-preserving u128 image.
template <class T>
concept MappableToU128 = requires(T value, u128 image) {
  { MonotonicallyMappableToU128<T>::to_u128(value) } -> std::same_as<u128>;
  { MonotonicallyMappableToU128<T>::from_u128(image) } -> std::same_as<T>;
};

/// The u128 image of `value`.
template <MappableToU128 T>
[[nodiscard]] u128 to_u128(const T& value) {
  return MonotonicallyMappableToU128<T>::to_u128(value);
}
/// The value whose u128 image is `image`.
template <MappableToU128 T>
[[nodiscard]] T from_u128(u128 image) {
  return MonotonicallyMappableToU128<T>::from_u128(image);
}

}  // namespace sarvik::common
