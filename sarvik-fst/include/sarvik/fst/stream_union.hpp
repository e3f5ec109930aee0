#pragma once
// The k-way union of several streams: each key once, with the outputs of every
// stream that holds it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sarvik/fst/stream.hpp"

namespace sarvik::fst {

/// The streams to combine, in push order; a stream's position is its stream index.
class OpBuilder {
 public:
  /// Appends a plain range stream.
  OpBuilder& push(Stream<> stream) {
    streams_.push_back(std::make_unique<StreamOutput<MatchAllAutomaton>>(std::move(stream)));
    return *this;
  }
  [[nodiscard]] std::size_t len() const noexcept { return streams_.size(); }
  /// Hands the streams over, leaving the builder empty.
  [[nodiscard]] std::vector<std::unique_ptr<FstStreamer>> take_streams() { return std::move(streams_); }

 private:
  std::vector<std::unique_ptr<FstStreamer>> streams_;
};

/// One output of a union item: the stream it came from and its value there.
struct IndexedValue {
  std::size_t index = 0;
  Output value = 0;

  friend bool operator==(const IndexedValue&, const IndexedValue&) = default;
};

/// A stream's current pair, with a key buffer of its own.
struct Slot {
  std::size_t idx = 0;
  std::vector<std::uint8_t> input;
  Output output = 0;
};

/// The streams and a min-heap of their current pairs, by key and then output.
class StreamHeap {
 public:
  /// Fills a slot from each stream in index order; exhausted streams drop out.
  explicit StreamHeap(OpBuilder&& builder);

  /// Takes the smallest slot off the heap, none when the heap is empty.
  [[nodiscard]] std::optional<Slot> pop();
  /// Whether the heap's smallest slot holds `key`.
  [[nodiscard]] bool peek_is(std::span<const std::uint8_t> key) const;
  /// Moves the slot's stream on; the slot goes back on the heap with its next
  /// pair, or is dropped when the stream is exhausted.
  void refill(Slot slot);

 private:
  std::vector<std::unique_ptr<FstStreamer>> streams_;
  std::vector<Slot> heap_;
};

/// Yields each key any stream holds, in ascending order, once, with one
/// (stream index, output) pair per stream holding it, in ascending order of output.
class StreamUnion {
 public:
  explicit StreamUnion(StreamHeap heap) : heap_(std::move(heap)) {}
  explicit StreamUnion(OpBuilder&& builder) : heap_(std::move(builder)) {}

  /// The next key and its outputs; both stay valid until the next call.
  [[nodiscard]] std::optional<std::pair<std::span<const std::uint8_t>, std::span<const IndexedValue>>> next();

 private:
  StreamHeap heap_;
  std::vector<IndexedValue> outs_;
  std::optional<Slot> cur_slot_;
};

}  // namespace sarvik::fst
