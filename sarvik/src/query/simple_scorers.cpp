/*
 * BitSetDocSet returns the set bits of a BitSet as ascending document ids, one 64-bit bucket at a
 * time. cursor_bucket_ is the current bucket and cursor_word_ holds its bits not yet returned. The
 * constructor loads bucket 0 and advances onto the first document.
 */
#include "sarvik/query/simple_scorers.hpp"

#include <bit>

namespace sarvik {

BitSetDocSet::BitSetDocSet(common::BitSet docs)
    : docs_(std::move(docs)), size_hint_(static_cast<std::uint32_t>(docs_.len())) {
  cursor_word_ = (docs_.max_value() == 0 || docs_.num_buckets() == 0) ? 0 : docs_.tinyset(0).bits();
  advance();
}

DocId BitSetDocSet::advance() {
  if (cursor_word_ == 0) {
    const auto bucket = cursor_bucket_ + 1 <= docs_.num_buckets()
                            ? docs_.first_non_empty_bucket(cursor_bucket_ + 1)
                            : std::nullopt;
    if (!bucket) {
      doc_ = DOC_ID_END;
      return doc_;
    }
    cursor_bucket_ = *bucket;
    cursor_word_ = docs_.tinyset(cursor_bucket_).bits();
  }
  const auto lowest = static_cast<std::uint32_t>(std::countr_zero(cursor_word_));
  // Clears the lowest set bit so the next call finds the one after it; for example, 0b1010 gives
  // lowest 1 and leaves 0b1000.
  cursor_word_ &= cursor_word_ - 1;
  // Example: bucket 2 with lowest bit 5 gives doc 133.
  doc_ = cursor_bucket_ * 64 + lowest;
  return doc_;
}

DocId BitSetDocSet::seek(DocId target) {
  if (target >= docs_.max_value()) {
    doc_ = DOC_ID_END;
    return doc_;
  }
  if (target / 64 > cursor_bucket_) {
    cursor_bucket_ = target / 64;
    // The mask drops the bits below the target inside its bucket. For example, target 70 selects
    // bucket 1 and keeps bits 6 and up.
    cursor_word_ = docs_.tinyset(cursor_bucket_).bits() & (~std::uint64_t{0} << (target % 64));
    return advance();
  }
  while (doc_ < target) advance();
  return doc_;
}

}  // namespace sarvik
