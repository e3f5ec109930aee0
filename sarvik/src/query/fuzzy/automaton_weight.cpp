/*
 * Helpers for automaton-matched terms. One marks in a bitset every document of a term's postings
 * and fails as invalid data if an id lies past the bitset's range. The other computes the smallest
 * byte string above every string with a given prefix.
 */
#include "sarvik/query/fuzzy/automaton_weight.hpp"

namespace sarvik {

Result<void> collect_term_docs(const InvertedIndexReader& inverted, const TermInfo& info, common::BitSet& docs) {
  auto block = inverted.read_block_postings_from_terminfo(info, IndexRecordOption::Basic);
  if (!block) return std::unexpected(SarvikError::io_error(std::move(block.error())));
  block->load_block();
  // The loop ends when a block yields no documents.
  for (auto ids = block->block_docs(); !ids.empty(); ids = block->block_docs()) {
    for (DocId doc : ids) {
      if (doc >= docs.max_value()) {
        return std::unexpected(
            SarvikError::io_error(common::IoError::invalid_data("posting list holds a document past the segment")));
      }
      docs.insert(doc);
    }
    block->next_block();
  }
  return {};
}

std::optional<std::vector<std::uint8_t>> prefix_successor(std::span<const std::uint8_t> prefix) {
  std::vector<std::uint8_t> upper(prefix.begin(), prefix.end());
  while (!upper.empty() && upper.back() == 0xFF) upper.pop_back();
  if (upper.empty()) return std::nullopt;
  ++upper.back();
  return upper;
}

}  // namespace sarvik
