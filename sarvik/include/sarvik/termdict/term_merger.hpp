#pragma once
// `TermMerger`: the keys of several segments' dictionaries of one field in
// increasing byte order, each once, with the segments that hold it.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "sarvik/common/io_error.hpp"
#include "sarvik/fst/stream_union.hpp"
#include "sarvik/termdict/term_dictionary.hpp"

namespace sarvik {

/// Walks the union of one stream per segment. The segment index of a stream
/// is its position in the list given to the constructor.
class TermMerger {
 public:
  /// Takes over the streams (one per segment, in segment order).
  explicit TermMerger(std::vector<TermStreamer<>> streams);

  /// Moves to the next key of the union; false when every stream is
  /// exhausted (the current key and list are then left as they were), or when
  /// a segment's ordinal is not above its previous one or not below its term
  /// count (damage; `error` tells which). So the merge takes at most as many
  /// keys from a segment as its term-info store holds.
  [[nodiscard]] bool advance();
  /// Why the merge ended early, none when every stream ran to its end.
  [[nodiscard]] const std::optional<common::IoError>& error() const { return error_; }
  /// The current key.
  [[nodiscard]] common::ByteSpan key() const { return common::ByteSpan(current_key_); }
  /// (segment index, ordinal) of every segment holding the current key, by segment index.
  [[nodiscard]] const std::vector<std::pair<std::size_t, TermOrdinal>>& current_term_ordinals() const {
    return current_segment_and_term_ordinals_;
  }
  /// The same list with each ordinal's `TermInfo` read from its segment's
  /// dictionary; an unreadable `TermInfo` is the store's error.
  [[nodiscard]] common::IoResult<std::vector<std::pair<std::size_t, TermInfo>>> current_term_infos() const;

 private:
  std::vector<TermDictionary> dictionaries_;
  fst::StreamUnion union_;
  std::vector<std::uint8_t> current_key_;
  std::vector<std::pair<std::size_t, TermOrdinal>> current_segment_and_term_ordinals_;
  std::vector<std::optional<TermOrdinal>> last_ordinals_;  // per segment, the ordinal taken last
  std::optional<common::IoError> error_;
};

}  // namespace sarvik
