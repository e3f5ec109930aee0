#pragma once
// Automaton: what a stream runs in step with its walk over the transducer.

#include <concepts>
#include <cstdint>

namespace sarvik::fst {

/// An automaton over bytes. A stream is built per automaton type (no virtual calls):
///   start()          the state before any byte;
///   is_match(s)      whether a key that ends in state s is accepted;
///   accept(s, b)     the state after one more byte b;
///   can_match(s)     optional: whether any key going through s can still be
///                    accepted. A state for which it is false is dead: the stream
///                    skips everything below it. Without it every state can match.
template <class A>
concept Automaton = std::copyable<typename A::State> &&
                    requires(const A& a, const typename A::State& s, std::uint8_t b) {
                      { a.start() } -> std::convertible_to<typename A::State>;
                      { a.is_match(s) } -> std::convertible_to<bool>;
                      { a.accept(s, b) } -> std::convertible_to<typename A::State>;
                    };

/// `a.can_match(s)` when the automaton defines it, else true.
template <Automaton A>
[[nodiscard]] bool automaton_can_match(const A& a, const typename A::State& s) {
  if constexpr (requires { { a.can_match(s) } -> std::convertible_to<bool>; }) {
    return a.can_match(s);
  } else {
    return true;
  }
}

/// Accepts every key; its state carries nothing.
struct MatchAllAutomaton {
  struct State {
    friend bool operator==(State, State) = default;
  };
  [[nodiscard]] State start() const noexcept { return {}; }
  [[nodiscard]] bool is_match(State) const noexcept { return true; }
  [[nodiscard]] bool can_match(State) const noexcept { return true; }
  [[nodiscard]] State accept(State, std::uint8_t) const noexcept { return {}; }
};

/// The one match-all automaton that streams without an automaton of their own point to.
inline constexpr MatchAllAutomaton kMatchAll{};

}  // namespace sarvik::fst
