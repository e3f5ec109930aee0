/*
 * Checks the text form of IPv6 addresses, including zero-run compression and the IPv4-mapped form,
 * and the round trip through a 128-bit integer.
 */
#include "sarvik/common/ip_addr.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

namespace sarvik::common {
namespace {

TEST(Ipv6Addr, TextForm) {
  // Builds an address from eight 16-bit groups, storing each group's high byte first.
  const auto addr = [](std::initializer_list<unsigned> groups) {
    Ipv6Addr a;
    std::size_t i = 0;
    for (const unsigned g : groups) {
      a.octets[i++] = static_cast<std::uint8_t>(g >> 8);
      a.octets[i++] = static_cast<std::uint8_t>(g);
    }
    return a;
  };
  EXPECT_EQ(Ipv6Addr{}.to_string(), "::");
  EXPECT_EQ(addr({0, 0, 0, 0, 0, 0, 0, 1}).to_string(), "::1");
  // With two equal runs of zero groups, only the first is shortened to "::".
  EXPECT_EQ(addr({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}).to_string(), "2001:db8::1:0:0:1");
  // A lone zero group is written as "0", not compressed.
  EXPECT_EQ(addr({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}).to_string(), "2001:db8:0:1:1:1:1:1");
  EXPECT_EQ(addr({1, 0, 0, 0, 0, 0, 0, 0}).to_string(), "1::");
  EXPECT_EQ(Ipv6Addr::from_ipv4_mapped(192, 168, 0, 1).to_string(), "::ffff:192.168.0.1");
  const Ipv6Addr round = addr({0xfe80, 1, 2, 3, 4, 5, 6, 0xabcd});
  EXPECT_EQ(Ipv6Addr::from_u128(round.to_u128()), round);
  // The low 64 bits are groups 4 to 7, so the groups 4, 5, 6 and 0xabcd become 0x000400050006abcd.
  EXPECT_EQ(static_cast<std::uint64_t>(round.to_u128()), 0x0004000500060000ULL | 0xabcd);
}

}  // namespace
}  // namespace sarvik::common
