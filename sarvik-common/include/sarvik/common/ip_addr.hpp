#pragma once
// `Ipv6Addr`: an IP address as 16 bytes, ordered as its big-endian number, with its text form.

#include <array>
#include <cstdint>
#include <string>

#include "sarvik/common/u128.hpp"

namespace sarvik::common {

/// An IPv6 address (IPv4 addresses are held in their mapped form ::ffff:a.b.c.d).
struct Ipv6Addr {
  std::array<std::uint8_t, 16> octets{};

  /// The 16 octets read as one big-endian number: numeric order is address order.
  [[nodiscard]] u128 to_u128() const;
  /// The inverse of `to_u128`.
  [[nodiscard]] static Ipv6Addr from_u128(u128 value);
  /// The mapped form ::ffff:a.b.c.d of an IPv4 address.
  [[nodiscard]] static Ipv6Addr from_ipv4_mapped(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

  /// The usual text form: lower-case hex groups, the first longest run of two or
  /// more zero groups written "::", and IPv4-mapped addresses as ::ffff:a.b.c.d.
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const Ipv6Addr&, const Ipv6Addr&) = default;
  friend auto operator<=>(const Ipv6Addr&, const Ipv6Addr&) = default;
};

}  // namespace sarvik::common
