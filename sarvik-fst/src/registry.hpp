#pragma once
// A small, bounded cache of recently written nodes, so that identical nodes
// are written once as far as the cache remembers them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "builder_node.hpp"

namespace sarvik::fst {

/// A copy of a written node and its address (kNoAddress = empty cell).
struct RegistryCell {
  BuilderNode node;
  std::uint64_t addr = kNoAddress;
};

/// 10000 buckets of 2 cells each, the most recently used cell first in its bucket.
class Registry {
 public:
  /// Buckets in the cache; with 2 cells each this bounds the builder's memory.
  static constexpr std::size_t kBuckets = 10000;
  static constexpr std::size_t kCellsPerBucket = 2;

  /// Result of a lookup: the address of an equal node already written, or the
  /// cell that now holds a copy of the node and must receive its address.
  struct Entry {
    bool found = false;
    std::uint64_t addr = kNoAddress;
    RegistryCell* cell = nullptr;
  };

  Registry();

  /// Looks `node` up; on a miss the node takes the bucket's least recently used cell.
  [[nodiscard]] Entry entry(const BuilderNode& node);

 private:
  std::vector<RegistryCell> cells_;
};

}  // namespace sarvik::fst
