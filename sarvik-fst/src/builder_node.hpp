#pragma once
// The builder's in-memory form of a node that is about to be written.

#include <cstdint>
#include <vector>

#include "sarvik/fst/node.hpp"

namespace sarvik::fst {

/// A node under construction: final flag, final output and its transitions in
/// ascending input order. Equal nodes are written once (see Registry).
struct BuilderNode {
  bool is_final = false;
  Output final_output = 0;
  std::vector<Transition> trans;

  friend bool operator==(const BuilderNode&, const BuilderNode&) = default;
};

}  // namespace sarvik::fst
