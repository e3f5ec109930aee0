#pragma once
// `SegmentPostings`: the document-at-a-time cursor over one term's postings
// in one segment, with its term frequencies and positions.

#include <concepts>
#include <cstdint>
#include <array>
#include <optional>
#include <vector>

#include "sarvik/core/doc_address.hpp"
#include "sarvik/positions/position_reader.hpp"
#include "sarvik/postings/block_segment_postings.hpp"

namespace sarvik {

/// Anything that tells whether a document is alive (not deleted).
template <class A>
concept AliveDocs = requires(const A& alive, DocId doc) {
  { alive.is_alive(doc) } -> std::convertible_to<bool>;
};

/// An ascending cursor over a term's documents, standing on its first
/// document once opened and on `DOC_ID_END` once exhausted. One thread;
/// copies are independent.
class SegmentPostings {
 public:
  /// A cursor standing on `DOC_ID_END` from the start.
  [[nodiscard]] static SegmentPostings empty();
  SegmentPostings(BlockSegmentPostings block_cursor, std::optional<PositionReader> position_reader);

  /// The current document.
  [[nodiscard]] DocId doc() const { return block_cursor_.doc(cur_); }
  /// Moves to the next document and returns it.
  DocId advance() {
    if (cur_ == POSTINGS_BLOCK_LEN - 1) [[unlikely]] {
      cur_ = 0;
      freq_prefix_len_ = 0;
      block_cursor_.next_block();
    } else {
      ++cur_;
    }
    return doc();
  }
  /// Moves to the first document at or after `target` (at most `DOC_ID_END`)
  /// and returns it; a target at or before the current document does not move.
  DocId seek(DocId target);
  /// The term's document count.
  [[nodiscard]] std::uint32_t size_hint() const { return block_cursor_.doc_freq(); }
  [[nodiscard]] std::uint32_t doc_freq() const { return block_cursor_.doc_freq(); }
  /// The current document's term frequency; 1 when frequencies are not read.
  [[nodiscard]] std::uint32_t term_frequency() const { return block_cursor_.freq(cur_); }

  /// Replaces `output` with the current document's positions, ascending, each
  /// plus `offset`; empty when the cursor reads no positions.
  void positions_with_offset(std::uint32_t offset, std::vector<std::uint32_t>& output);
  void positions(std::vector<std::uint32_t>& output) { positions_with_offset(0, output); }

  /// The number of documents from the current one to the end that `alive` keeps.
  template <AliveDocs A>
  [[nodiscard]] std::uint32_t doc_freq_given_deletes(const A& alive) const {
    SegmentPostings copy = *this;
    std::uint32_t count = 0;
    for (DocId doc = copy.doc(); doc != DOC_ID_END; doc = copy.advance()) {
      if (alive.is_alive(doc)) ++count;
    }
    return count;
  }

  [[nodiscard]] BlockSegmentPostings& block_cursor() { return block_cursor_; }
  [[nodiscard]] const BlockSegmentPostings& block_cursor() const { return block_cursor_; }
  [[nodiscard]] bool has_positions() const { return position_reader_.has_value(); }

 private:
  BlockSegmentPostings block_cursor_;
  std::size_t cur_ = 0;
  std::optional<PositionReader> position_reader_;
  // Sums of the current block's frequencies before each index, filled up to
  // `freq_prefix_len_` entries as positions are asked for.
  std::array<std::uint64_t, POSTINGS_BLOCK_LEN> freq_prefix_{};
  std::size_t freq_prefix_len_ = 0;
};

}  // namespace sarvik
