#pragma once
// Streams: the (key, value) pairs of a transducer in ascending key order,
// restricted to a key range and filtered by an automaton run in step with the walk.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "sarvik/fst/automaton.hpp"
#include "sarvik/fst/bound.hpp"
#include "sarvik/fst/fst.hpp"

namespace sarvik::fst {

/// One stream item: the key (valid until the stream's next call) and its value.
using KeyValue = std::pair<std::span<const std::uint8_t>, Output>;

/// A stream over `fst` between `min` and `max`, keeping the keys `automaton`
/// matches. It shares the transducer bytes and borrows the automaton, which must
/// outlive it. Once `next` has returned none it keeps returning none; a damaged
/// transducer ends the stream where the damage is met. A stream never walks past
/// more keys than the footer's key count (so never yields more items either):
/// damaged nodes that share heavily may spell far more keys than were written.
template <Automaton A>
class StreamWithState {
 public:
  StreamWithState(Fst fst, const A& automaton, Bound min, Bound max)
      : fst_(std::move(fst)), aut_(&automaton), end_at_(std::move(max)) {
    key_.reserve(kInitialKeyCapacity);
    const std::span<const std::uint8_t> empty;
    const bool min_allows_empty = min.kind() == Bound::Kind::Unbounded ||
                                  (min.kind() == Bound::Kind::Included && min.bytes().empty());
    if (min_allows_empty && !min.subceeded_by(empty) && !end_at_.exceeded_by(empty) &&
        aut_->is_match(aut_->start())) {
      empty_output_ = fst_.empty_final_output();
    }
    seek_min(min);
  }

  /// The next pair in ascending key order, none when the stream is exhausted.
  [[nodiscard]] std::optional<KeyValue> next() {
    if (passed_ >= fst_.len()) return stop();  // every key the transducer holds is behind us
    if (empty_output_) {
      const Output out = *empty_output_;
      empty_output_.reset();
      ++passed_;
      return KeyValue{std::span<const std::uint8_t>(), out};
    }
    while (!stack_.empty()) {
      StreamState t = stack_.back();
      stack_.pop_back();
      if (t.done || !automaton_can_match(*aut_, t.aut_state)) {
        if (t.node.addr() != fst_.meta().root_addr && !key_.empty()) key_.pop_back();
        continue;
      }
      const std::optional<Transition> tr = t.node.transition(t.trans);
      if (!tr) return stop();
      const std::optional<Node> target = fst_.node(tr->addr);
      if (!target) return stop();
      const Output out = t.out + tr->output;
      typename A::State next_state = aut_->accept(t.aut_state, tr->input);
      const bool is_match = aut_->is_match(next_state);
      key_.push_back(tr->input);
      const std::size_t next_trans = t.trans + 1;
      stack_.push_back(StreamState{t.node, next_trans, t.out, t.aut_state, next_trans >= t.node.len()});
      stack_.push_back(StreamState{*target, 0, out, std::move(next_state), target->is_empty()});
      if (end_at_.exceeded_by(key_)) return stop();
      if (target->is_final()) {
        // The walk reaches each key of a sound transducer once; one key more
        // than the footer counts means the node graph is damaged.
        if (passed_ >= fst_.len()) return stop();
        ++passed_;
        if (is_match) return KeyValue{std::span<const std::uint8_t>(key_), out + target->final_output()};
      }
    }
    return std::nullopt;
  }

 private:
  // Room of the key buffer at creation; it grows with longer keys.
  static constexpr std::size_t kInitialKeyCapacity = 128;

  struct StreamState {
    Node node;
    std::size_t trans = 0;  // next transition to explore
    Output out = 0;         // output accumulated from the root to this node
    typename A::State aut_state;
    bool done = false;      // no transition left to explore
  };

  std::nullopt_t stop() {
    stack_.clear();
    empty_output_.reset();
    return std::nullopt;
  }

  // Positions the stack just before the first key >= min (> min when excluded).
  void seek_min(const Bound& min) {
    if (min.is_empty()) {
      const Node& root = fst_.root();
      stack_.push_back(StreamState{root, 0, 0, aut_->start(), root.is_empty()});
      return;
    }
    Node node = fst_.root();
    Output out = 0;
    typename A::State state = aut_->start();
    for (const std::uint8_t b : min.bytes()) {
      if (const std::optional<std::size_t> i = node.find_input(b)) {
        const std::optional<Transition> tr = node.transition(*i);
        if (!tr) return (void)stop();
        const std::optional<Node> target = fst_.node(tr->addr);
        if (!target) return (void)stop();
        key_.push_back(b);
        stack_.push_back(StreamState{node, *i + 1, out, state, *i + 1 >= node.len()});
        state = aut_->accept(state, b);
        out += tr->output;
        node = *target;
      } else {
        std::size_t next = 0;
        while (next < node.len() && node.input(next) <= b) ++next;
        stack_.push_back(StreamState{node, next, out, state, next >= node.len()});
        return;
      }
    }
    if (min.kind() == Bound::Kind::Included) {
      StreamState& top = stack_.back();
      top.trans -= 1;
      top.done = false;
      key_.pop_back();
    } else {
      stack_.push_back(StreamState{node, 0, out, std::move(state), node.is_empty()});
    }
  }

  Fst fst_;
  const A* aut_;
  std::vector<std::uint8_t> key_;
  std::optional<Output> empty_output_;
  std::vector<StreamState> stack_;
  std::uint64_t passed_ = 0;  // keys reached so far, yielded or not (the empty key when yielded)
  Bound end_at_;
};

/// A stream with any automaton; `Stream<>` is the plain range stream.
template <Automaton A = MatchAllAutomaton>
using Stream = StreamWithState<A>;

/// Collects the bounds of a stream; `into_stream` starts it. The automaton is
/// borrowed and must outlive the stream.
template <Automaton A>
class StreamBuilder {
 public:
  StreamBuilder(Fst fst, const A& automaton) : fst_(std::move(fst)), aut_(&automaton) {}

  /// Keys >= key (replaces the lower bound set before).
  StreamBuilder& ge(std::span<const std::uint8_t> key) { min_ = Bound::included(key); return *this; }
  /// Keys > key.
  StreamBuilder& gt(std::span<const std::uint8_t> key) { min_ = Bound::excluded(key); return *this; }
  /// Keys <= key (replaces the upper bound set before).
  StreamBuilder& le(std::span<const std::uint8_t> key) { max_ = Bound::included(key); return *this; }
  /// Keys < key.
  StreamBuilder& lt(std::span<const std::uint8_t> key) { max_ = Bound::excluded(key); return *this; }
  StreamBuilder& ge(std::string_view key) { return ge(as_span(key)); }
  StreamBuilder& gt(std::string_view key) { return gt(as_span(key)); }
  StreamBuilder& le(std::string_view key) { return le(as_span(key)); }
  StreamBuilder& lt(std::string_view key) { return lt(as_span(key)); }

  [[nodiscard]] const Bound& min() const noexcept { return min_; }
  [[nodiscard]] const Bound& max() const noexcept { return max_; }

  [[nodiscard]] StreamWithState<A> into_stream() const { return StreamWithState<A>(fst_, *aut_, min_, max_); }

 private:
  static std::span<const std::uint8_t> as_span(std::string_view s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }

  Fst fst_;
  const A* aut_;
  Bound min_;
  Bound max_;
};

/// Anything that yields (key, output) pairs one at a time, the key valid until the next call.
class FstStreamer {
 public:
  virtual ~FstStreamer() = default;
  [[nodiscard]] virtual std::optional<KeyValue> next() = 0;
};

/// A stream behind the `FstStreamer` interface.
template <Automaton A>
class StreamOutput final : public FstStreamer {
 public:
  explicit StreamOutput(StreamWithState<A> stream) : stream_(std::move(stream)) {}
  [[nodiscard]] std::optional<KeyValue> next() override { return stream_.next(); }

 private:
  StreamWithState<A> stream_;
};

/// A range stream over all of `fst`.
[[nodiscard]] inline StreamBuilder<MatchAllAutomaton> range(const Fst& fst) { return {fst, kMatchAll}; }
/// A stream over the keys of `fst` that `automaton` matches (borrowed; must outlive the stream).
template <Automaton A>
[[nodiscard]] StreamBuilder<A> search(const Fst& fst, const A& automaton) {
  return {fst, automaton};
}

}  // namespace sarvik::fst
