#pragma once
// `Occur` and `BinaryOperand`: how a clause takes part in its boolean query.

#include <cstdint>
#include <string_view>

namespace sarvik::query_grammar {

/// The occurrence of a clause in a boolean query.
enum class Occur : std::uint8_t {
  /// The clause may match; a match adds to the score.
  Should = 0,
  /// The clause must match.
  Must = 1,
  /// The clause must not match.
  MustNot = 2,
};

/// "Should", "Must" or "MustNot".
[[nodiscard]] constexpr std::string_view occur_name(Occur occur) {
  switch (occur) {
    case Occur::Should: return "Should";
    case Occur::Must: return "Must";
    case Occur::MustNot: return "MustNot";
  }
  return "";
}

/// The infix operators of the language; an And stands for Must, an Or for Should.
enum class BinaryOperand : std::uint8_t {
  Or = 0,
  And = 1,
};

}  // namespace sarvik::query_grammar
