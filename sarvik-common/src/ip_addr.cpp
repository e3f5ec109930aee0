/*
 * Converts IPv6 addresses to and from a 128-bit integer in network (big-endian) byte order. It
 * also builds IPv4-mapped addresses and formats addresses as text. Formatting prints IPv4-mapped
 * addresses in dotted form. Otherwise it prints eight lowercase hex groups, with the first longest
 * run of two or more zero groups shortened to "::".
 */
#include "sarvik/common/ip_addr.hpp"

#include <cstdio>

#include "sarvik/common/endian.hpp"

namespace sarvik::common {

u128 Ipv6Addr::to_u128() const { return load_be<u128>(octets.data()); }

Ipv6Addr Ipv6Addr::from_u128(u128 value) {
  Ipv6Addr addr;
  store_be(addr.octets.data(), value);
  return addr;
}

Ipv6Addr Ipv6Addr::from_ipv4_mapped(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  Ipv6Addr addr;
  addr.octets[10] = 0xFF;
  addr.octets[11] = 0xFF;
  addr.octets[12] = a;
  addr.octets[13] = b;
  addr.octets[14] = c;
  addr.octets[15] = d;
  return addr;
}

std::string Ipv6Addr::to_string() const {
  char buf[64];
  // Mapped means octets 0 to 9 are zero and 10 to 11 are 0xFF, which matches the layout
  // from_ipv4_mapped writes.
  bool mapped = octets[10] == 0xFF && octets[11] == 0xFF;
  for (int i = 0; i < 10; ++i) {
    mapped = mapped && octets[static_cast<std::size_t>(i)] == 0;
  }
  if (mapped) {
    std::snprintf(buf, sizeof buf, "::ffff:%u.%u.%u.%u", octets[12], octets[13], octets[14], octets[15]);
    return buf;
  }
  std::array<unsigned, 8> groups{};
  for (std::size_t i = 0; i < 8; ++i) {
    groups[i] = (static_cast<unsigned>(octets[2 * i]) << 8) | octets[2 * i + 1];
  }
  // The first longest run of zero groups; shortened only when it has two or more.
  std::size_t best_start = 0;
  std::size_t best_len = 0;
  // Only a strictly longer run replaces the best, so ties keep the first. Groups 0,0,1,0,0,0,0,1
  // pick the run at 3 of length 4.
  for (std::size_t i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && groups[j] == 0) {
      ++j;
    }
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  const auto write_groups = [&](std::size_t from, std::size_t to, std::string& out) {
    for (std::size_t i = from; i < to; ++i) {
      if (i > from) {
        out.push_back(':');
      }
      std::snprintf(buf, sizeof buf, "%x", groups[i]);
      out += buf;
    }
  };
  std::string out;
  // That example prints "0:0:1::1", and all zeros give "::". A single zero group prints as "0"
  // with no "::".
  if (best_len > 1) {
    write_groups(0, best_start, out);
    out += "::";
    write_groups(best_start + best_len, 8, out);
  } else {
    write_groups(0, 8, out);
  }
  return out;
}

}  // namespace sarvik::common
