#pragma once
// `IndexRecordOption`: what the postings of an indexed field keep.

#include <cstdint>

namespace sarvik {

/// What the postings of an indexed text or JSON field keep; each level keeps
/// everything the previous one does. JSON names "basic", "freq", "position".
enum class IndexRecordOption : std::uint8_t {
  /// The numbers of the documents that contain the term.
  Basic = 0,
  /// Plus the term's frequency in each document.
  WithFreqs = 1,
  /// Plus the position of every occurrence.
  WithFreqsAndPositions = 2,
};

[[nodiscard]] constexpr bool has_freq(IndexRecordOption option) { return option != IndexRecordOption::Basic; }
[[nodiscard]] constexpr bool has_positions(IndexRecordOption option) {
  return option == IndexRecordOption::WithFreqsAndPositions;
}

}  // namespace sarvik
