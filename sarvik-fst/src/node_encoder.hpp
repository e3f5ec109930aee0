#pragma once
// Writes one builder node in the byte layout the node decoder (node.hpp) reads.

#include <cstdint>
#include <vector>

#include "builder_node.hpp"

namespace sarvik::fst {

/// Appends the bytes of `node` to `out`. `start` is the transducer offset at which
/// the node's first byte lands; `last_addr` is the address of the node written
/// just before (kNoAddress when none), which a one-transition node can point to
/// without storing a delta. The node is neither the empty final node nor empty
/// of meaning: callers handle address 0 themselves.
void encode_node(std::vector<std::uint8_t>& out, std::uint64_t start, std::uint64_t last_addr, const BuilderNode& node);

}  // namespace sarvik::fst
