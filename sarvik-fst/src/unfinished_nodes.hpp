#pragma once
// The stack of nodes along the last inserted key, root at depth 0.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "builder_node.hpp"

namespace sarvik::fst {

/// Entry d holds a node and an optional pending transition, whose target (the
/// node at depth d + 1) is not written yet. Entries are reused across keys, so
/// their transition storage is allocated once.
class UnfinishedNodes {
 public:
  /// Room for 64 entries; one entry, the root: not final, no transitions, nothing pending.
  UnfinishedNodes();

  [[nodiscard]] std::size_t len() const { return len_; }

  /// Length p of the longest key prefix spelled by the pending transitions, and the
  /// part of `out` not yet placed; pushes outputs down so that shared transitions
  /// carry the minimum.
  [[nodiscard]] std::pair<std::size_t, Output> find_common_prefix_and_set_output(std::span<const std::uint8_t> key,
                                                                                 Output out);
  /// Gives the top entry a pending transition on suffix[0] with output `out`, pushes
  /// one entry per further byte and a final empty node last.
  void add_suffix(std::span<const std::uint8_t> suffix, Output out);
  /// The root becomes final with final output `out` (the empty key).
  void set_root_output(Output out);
  /// Pops the deepest entry, which has nothing pending; the node stays valid until the next push.
  [[nodiscard]] BuilderNode& pop_empty();
  /// Pops the deepest entry, its pending transition (if any) frozen with target `addr`.
  [[nodiscard]] BuilderNode& pop_freeze(std::uint64_t addr);
  /// Freezes the top entry's pending transition (if any) with target `addr`.
  void top_last_freeze(std::uint64_t addr);
  /// Pops the root, which must be the only entry and have nothing pending.
  [[nodiscard]] BuilderNode& pop_root();

 private:
  struct Entry {
    BuilderNode node;
    bool has_last = false;
    std::uint8_t last_input = 0;
    Output last_output = 0;
  };

  void push_empty(bool is_final);
  void add_output_prefix(Entry& e, Output prefix);
  void freeze_last(Entry& e, std::uint64_t addr);

  std::vector<Entry> stack_;
  std::size_t len_ = 0;
};

}  // namespace sarvik::fst
