/*
 * Sizes an ArenaHashMap's bucket table: a zero capacity fails the check, and any other rounds down
 * to a power of two, e.g. 100 to 64.
 */
#include "sarvik/stacker/arena_hashmap.hpp"

#include <bit>

#include "sarvik/common/panic.hpp"

namespace sarvik::stacker {

namespace {

std::size_t checked_table_size(std::size_t n) {
  common::check(n > 0, "n > 0");
  return std::bit_floor(n);
}

}  // namespace

ArenaHashMap::ArenaHashMap(std::size_t n) : map_(checked_table_size(n)) {}

}  // namespace sarvik::stacker
