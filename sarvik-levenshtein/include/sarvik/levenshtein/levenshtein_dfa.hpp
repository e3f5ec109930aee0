#pragma once
// `LevenshteinBuilder` and `LevenshteinDfa`: the strings (or, in prefix form,
// the strings with a prefix) within an edit distance of a text, counted in
// characters, as a DFA read one UTF-8 byte at a time. State 0 is dead.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sarvik::levenshtein {

namespace detail {
class Construction;
}  // namespace detail

/// The distance a DFA state gives for the input read so far: exact when the
/// input is within the largest distance, else only a lower bound.
struct Distance {
  bool exact;
  std::uint8_t value;
};

/// The code points of `utf8`; none when it is not valid UTF-8.
[[nodiscard]] std::optional<std::u32string> decode_utf8(std::string_view utf8);

/// Immutable once built; any number of threads may read it.
class LevenshteinDfa {
 public:
  /// The state no input leads out of.
  static constexpr std::uint32_t kDeadState = 0;

  /// A byte-level state: the character-level state and the UTF-8 sequence in
  /// progress (code point bits so far, bytes still due, sequence length).
  struct State {
    std::uint32_t state = kDeadState;
    std::uint32_t pending = 0;
    friend bool operator==(State, State) = default;
  };

  // Byte-level automaton, as the dictionary streams drive it.
  [[nodiscard]] State start() const { return State{initial_state(), 0}; }
  /// The input so far is within the distance (and ends on a whole character).
  [[nodiscard]] bool is_match(State s) const { return s.pending == 0 && distance(s.state).exact; }
  [[nodiscard]] bool can_match(State s) const { return s.state != kDeadState; }
  /// The state after one more byte; a byte that breaks UTF-8 leads to the dead state.
  [[nodiscard]] State accept(State s, std::uint8_t byte) const;

  // Character-level DFA.
  [[nodiscard]] std::uint32_t initial_state() const { return 1; }
  [[nodiscard]] std::uint32_t transition(std::uint32_t state, char32_t c) const;
  [[nodiscard]] Distance distance(std::uint32_t state) const { return distances_[state]; }
  [[nodiscard]] std::size_t num_states() const { return distances_.size(); }

  /// Whether the whole of `utf8` is accepted.
  [[nodiscard]] bool matches(std::string_view utf8) const;

 private:
  friend class detail::Construction;
  struct Edge {
    std::uint32_t char_class;
    std::uint32_t target;
  };

  [[nodiscard]] std::uint32_t class_of(char32_t c) const;

  // Character classes: one per distinct character of the text, then "other".
  std::vector<char32_t> class_chars_;  // sorted
  std::uint32_t other_class_ = 0;
  // Per state: the targets of the classes that matter there, then the target
  // of every other character.
  std::vector<std::uint32_t> edge_start_;
  std::vector<Edge> edges_;
  std::vector<std::uint32_t> default_target_;
  std::vector<Distance> distances_;
};

/// Builds DFAs for one largest distance and transposition rule.
class LevenshteinBuilder {
 public:
  /// With `transposition_cost_one`, swapping two adjacent characters is one
  /// edit; otherwise it is two.
  LevenshteinBuilder(std::uint8_t max_distance, bool transposition_cost_one)
      : max_distance_(max_distance), transposition_(transposition_cost_one) {}

  /// Accepts the strings within the distance of `text`.
  [[nodiscard]] LevenshteinDfa build_dfa(std::u32string_view text) const { return build(text, false); }
  /// Accepts the strings with a prefix within the distance of `text`.
  [[nodiscard]] LevenshteinDfa build_prefix_dfa(std::u32string_view text) const { return build(text, true); }

  [[nodiscard]] std::uint8_t max_distance() const { return max_distance_; }
  [[nodiscard]] bool transposition_cost_one() const { return transposition_; }

 private:
  [[nodiscard]] LevenshteinDfa build(std::u32string_view text, bool prefix) const;

  std::uint8_t max_distance_;
  bool transposition_;
};

}  // namespace sarvik::levenshtein
