/*
 * Keeps the nodes along the last inserted key as a stack of reused entries, with len_ marking how
 * many are live. A new key first matches the pending transitions with
 * find_common_prefix_and_set_output, which also moves outputs down the path. add_suffix then
 * extends the stack. The pop and freeze calls hand finished nodes out, with their pending
 * transition pointed at a written address.
 */
#include "unfinished_nodes.hpp"

#include <algorithm>
#include <cassert>

namespace sarvik::fst {
namespace {
// Initial room of the stack: one entry per key byte plus the root.
constexpr std::size_t kInitialDepth = 64;
}  // namespace

UnfinishedNodes::UnfinishedNodes() {
  stack_.reserve(kInitialDepth);
  push_empty(false);
}

// Entries above len_ keep their transition vectors, so clearing reuses storage; emplace_back may
// reallocate stack_ and invalidate references into it.
void UnfinishedNodes::push_empty(bool is_final) {
  if (len_ == stack_.size()) stack_.emplace_back();
  Entry& e = stack_[len_++];
  e.node.is_final = is_final;
  e.node.final_output = 0;
  e.node.trans.clear();
  e.has_last = false;
  e.last_input = 0;
  e.last_output = 0;
}

void UnfinishedNodes::add_output_prefix(Entry& e, Output prefix) {
  if (e.node.is_final) e.node.final_output += prefix;
  for (Transition& t : e.node.trans) t.output += prefix;
  if (e.has_last) e.last_output += prefix;
}

void UnfinishedNodes::freeze_last(Entry& e, std::uint64_t addr) {
  if (!e.has_last) return;
  e.node.trans.push_back(Transition{e.last_input, e.last_output, addr});
  e.has_last = false;
}

std::pair<std::size_t, Output> UnfinishedNodes::find_common_prefix_and_set_output(std::span<const std::uint8_t> key,
                                                                                  Output out) {
  std::size_t i = 0;
  // For "ab"=5 then "ac"=3, the root's "a" keeps min(5,3)=3 and the node after it gets 2 added to
  // its pending "b". The loop then stops at "c" and returns {1, 0}.
  while (i < key.size() && i < len_) {
    Entry& e = stack_[i];
    if (!e.has_last || e.last_input != key[i]) break;
    const Output t = e.last_output;
    const Output common = std::min(t, out);
    const Output add_prefix = t - common;
    e.last_output = common;
    out -= common;
    ++i;
    if (add_prefix != 0) add_output_prefix(stack_[i], add_prefix);
  }
  return {i, out};
}

void UnfinishedNodes::add_suffix(std::span<const std::uint8_t> suffix, Output out) {
  if (suffix.empty()) return;
  Entry& top = stack_[len_ - 1];
  assert(!top.has_last);
  top.has_last = true;
  top.last_input = suffix[0];
  top.last_output = out;
  for (std::size_t i = 1; i < suffix.size(); ++i) {
    push_empty(false);
    // The entry is fetched again after push_empty, which may have moved stack_.
    Entry& e = stack_[len_ - 1];
    e.has_last = true;
    e.last_input = suffix[i];
    e.last_output = 0;
  }
  push_empty(true);
}

void UnfinishedNodes::set_root_output(Output out) {
  stack_[0].node.is_final = true;
  stack_[0].node.final_output = out;
}

BuilderNode& UnfinishedNodes::pop_empty() {
  Entry& e = stack_[--len_];
  assert(!e.has_last);
  return e.node;
}

BuilderNode& UnfinishedNodes::pop_freeze(std::uint64_t addr) {
  Entry& e = stack_[--len_];
  freeze_last(e, addr);
  return e.node;
}

void UnfinishedNodes::top_last_freeze(std::uint64_t addr) { freeze_last(stack_[len_ - 1], addr); }

BuilderNode& UnfinishedNodes::pop_root() {
  assert(len_ == 1 && !stack_[0].has_last);
  len_ = 0;
  return stack_[0].node;
}

}  // namespace sarvik::fst
