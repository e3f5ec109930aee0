#pragma once
// The engine's unsigned 128-bit integer (IPv6 addresses, 128-bit VInts, dates in 128-bit arithmetic).

namespace sarvik::common {

__extension__ using u128 = unsigned __int128;
__extension__ using i128 = __int128;

}  // namespace sarvik::common
