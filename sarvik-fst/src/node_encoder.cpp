#include "node_encoder.hpp"

#include <algorithm>
#include <array>

namespace sarvik::fst {
namespace {

void pack_uint(std::vector<std::uint8_t>& out, std::uint64_t v, std::uint8_t n) {
  for (std::uint8_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t delta_of(std::uint64_t start, const Transition& t) {
  return t.addr == kEmptyAddress ? 0 : start - t.addr;
}

// StateOneTransNext, lowest byte first (the node's address is its last byte A):
//   A - 1  input byte, only when its common-input code is 0
//   A      state 0b11cccccc (c = common-input code)
// The target is the node that ends just below (start - 1); the output is 0.
void encode_one_trans_next(std::vector<std::uint8_t>& out, const Transition& t) {
  const std::uint8_t code = common_input_code(t.input);
  if (code == 0) out.push_back(t.input);
  out.push_back(kStateOneTransNext | code);
}

// StateOneTrans, lowest byte first:
//   output   osize bytes (absent when the output is 0)
//   delta    tsize bytes (start - target; 0 for the empty final node)
//   pack     tsize << 4 | osize
//   input    only when its common-input code is 0
//   state    0b10cccccc
void encode_one_trans(std::vector<std::uint8_t>& out, std::uint64_t start, const Transition& t) {
  const std::uint8_t osize = t.output == 0 ? 0 : pack_size(t.output);
  const std::uint64_t delta = delta_of(start, t);
  const std::uint8_t tsize = pack_size(delta);
  if (osize > 0) pack_uint(out, t.output, osize);
  pack_uint(out, delta, tsize);
  out.push_back(static_cast<std::uint8_t>(tsize << 4 | osize));
  const std::uint8_t code = common_input_code(t.input);
  if (code == 0) out.push_back(t.input);
  out.push_back(kStateOneTrans | code);
}

// StateAnyTrans with N transitions, lowest byte first (transition N - 1 lowest in
// each array):
//   final output      osize bytes, only when final and osize > 0
//   outputs           N x osize bytes, only when osize > 0
//   deltas            N x tsize bytes
//   inputs            N bytes
//   transition index  256 bytes when N > 32: entry b = number of the transition on b, 255 for none
//   pack              tsize << 4 | osize
//   count             only when N is 0 or >= 64: N, or 1 for 256
//   state             0b0Fnnnnnn: F = final, n = N when 1 <= N <= 63, else 0
void encode_any_trans(std::vector<std::uint8_t>& out, std::uint64_t start, const BuilderNode& node) {
  const std::size_t n = node.trans.size();
  std::uint8_t tsize = 0;
  std::uint8_t osize = 0;
  bool any_output = node.final_output != 0;
  if (node.final_output != 0) osize = pack_size(node.final_output);
  for (const Transition& t : node.trans) {
    tsize = std::max(tsize, pack_size(delta_of(start, t)));
    if (t.output != 0) {
      any_output = true;
      osize = std::max(osize, pack_size(t.output));
    }
  }
  if (!any_output) osize = 0;
  if (osize > 0) {
    if (node.is_final) pack_uint(out, node.final_output, osize);
    for (std::size_t i = n; i-- > 0;) pack_uint(out, node.trans[i].output, osize);
  }
  for (std::size_t i = n; i-- > 0;) pack_uint(out, delta_of(start, node.trans[i]), tsize);
  for (std::size_t i = n; i-- > 0;) out.push_back(node.trans[i].input);
  if (n > kIndexThreshold) {
    std::array<std::uint8_t, kIndexSize> index;
    index.fill(kNoTransition);
    for (std::size_t i = 0; i < n; ++i) index[node.trans[i].input] = static_cast<std::uint8_t>(i);
    out.insert(out.end(), index.begin(), index.end());
  }
  out.push_back(static_cast<std::uint8_t>(tsize << 4 | osize));
  std::uint8_t state = node.is_final ? kStateAnyTransFinal : 0;
  if (n >= 1 && n <= 63) {
    state |= static_cast<std::uint8_t>(n);
  } else {
    out.push_back(n == 256 ? 1 : static_cast<std::uint8_t>(n));
  }
  out.push_back(state);
}

}  // namespace

void encode_node(std::vector<std::uint8_t>& out, std::uint64_t start, std::uint64_t last_addr, const BuilderNode& node) {
  if (node.trans.size() == 1 && !node.is_final) {
    const Transition& t = node.trans[0];
    if (t.addr == last_addr && t.output == 0) {
      encode_one_trans_next(out, t);
    } else {
      encode_one_trans(out, start, t);
    }
    return;
  }
  encode_any_trans(out, start, node);
}

}  // namespace sarvik::fst
