/*
 * Merges several key-ordered streams. StreamHeap holds one slot per stream that still has items,
 * smallest key first, and StreamUnion::next pops every slot with the smallest key, collecting each
 * stream's index and output for that key.
 */
#include "sarvik/fst/stream_union.hpp"

#include <algorithm>

namespace sarvik::fst {
namespace {

// Room of a slot's key buffer at creation.
constexpr std::size_t kSlotKeyCapacity = 64;

// Heap order: a "greater" comparison makes std::*_heap a min-heap by (key, output).
bool slot_greater(const Slot& a, const Slot& b) {
  const int cmp = compare_keys(a.input, b.input);
  if (cmp != 0) return cmp > 0;
  // Equal keys pop in ascending output order.
  return a.output > b.output;
}

}  // namespace

StreamHeap::StreamHeap(OpBuilder&& builder) : streams_(builder.take_streams()) {
  heap_.reserve(streams_.size());
  for (std::size_t i = 0; i < streams_.size(); ++i) {
    Slot slot;
    slot.idx = i;
    slot.input.reserve(kSlotKeyCapacity);
    // A stream with no items gets no slot and never enters the heap.
    refill(std::move(slot));
  }
}

std::optional<Slot> StreamHeap::pop() {
  if (heap_.empty()) return std::nullopt;
  std::pop_heap(heap_.begin(), heap_.end(), slot_greater);
  Slot slot = std::move(heap_.back());
  heap_.pop_back();
  return slot;
}

bool StreamHeap::peek_is(std::span<const std::uint8_t> key) const {
  if (heap_.empty()) return false;
  return compare_keys(heap_.front().input, key) == 0;
}

void StreamHeap::refill(Slot slot) {
  std::optional<KeyValue> item = streams_[slot.idx]->next();
  if (!item) return;
  slot.input.assign(item->first.begin(), item->first.end());
  slot.output = item->second;
  heap_.push_back(std::move(slot));
  std::push_heap(heap_.begin(), heap_.end(), slot_greater);
}

std::optional<std::pair<std::span<const std::uint8_t>, std::span<const IndexedValue>>> StreamUnion::next() {
  // The previous call's slot is refilled only now, because the key span that call returned points
  // into this slot's buffer.
  if (cur_slot_) {
    Slot slot = std::move(*cur_slot_);
    cur_slot_.reset();
    heap_.refill(std::move(slot));
  }
  std::optional<Slot> slot = heap_.pop();
  if (!slot) return std::nullopt;
  cur_slot_ = std::move(slot);
  outs_.clear();
  outs_.push_back(IndexedValue{cur_slot_->idx, cur_slot_->output});
  // Other slots with the same key are refilled at once; only the first popped slot keeps its key
  // for the returned span.
  while (heap_.peek_is(cur_slot_->input)) {
    std::optional<Slot> same = heap_.pop();
    outs_.push_back(IndexedValue{same->idx, same->output});
    heap_.refill(std::move(*same));
  }
  return std::pair{std::span<const std::uint8_t>(cur_slot_->input), std::span<const IndexedValue>(outs_)};
}

}  // namespace sarvik::fst
