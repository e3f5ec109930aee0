/*
 * Finds nodes that were already written. A node is hashed with FNV-1a over its flag, its final
 * output and each transition's input, output and address. The hash picks a bucket of two cells,
 * which are compared by full equality.
 */
#include "registry.hpp"

#include <utility>

namespace sarvik::fst {
namespace {

// FNV-1a with its 64-bit parameters, taken over whole u64 values.
constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

std::uint64_t hash_node(const BuilderNode& node) {
  std::uint64_t h = kFnvOffsetBasis;
  auto mix = [&h](std::uint64_t v) { h = (h ^ v) * kFnvPrime; };
  mix(node.is_final ? 1 : 0);
  mix(node.final_output);
  for (const Transition& t : node.trans) {
    mix(t.input);
    mix(t.output);
    mix(t.addr);
  }
  return h;
}

}  // namespace

Registry::Registry() : cells_(kBuckets * kCellsPerBucket) {}

Registry::Entry Registry::entry(const BuilderNode& node) {
  const std::size_t bucket = hash_node(node) % kBuckets;
  RegistryCell& first = cells_[bucket * kCellsPerBucket];
  RegistryCell& second = cells_[bucket * kCellsPerBucket + 1];
  if (first.addr != kNoAddress && first.node == node) return {true, first.addr, nullptr};
  if (second.addr != kNoAddress && second.node == node) {
    std::swap(first, second);
    return {true, first.addr, nullptr};
  }
  // A miss overwrites the second, least recently used cell and then swaps it to the front; the
  // caller stores the new node's address through the returned pointer.
  second.node = node;  // copy-assignment reuses the evicted cell's storage
  second.addr = kNoAddress;
  std::swap(first, second);
  return {false, kNoAddress, &first};
}

}  // namespace sarvik::fst
