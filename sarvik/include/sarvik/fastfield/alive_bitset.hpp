#pragma once
// `AliveBitSet`: a segment's live (not deleted) documents, read from the
// bit set of its ".del" file: u32 little-endian max_value, then
// ceil(max_value / 64) u64 little-endian words, bit d set when document d is alive.

#include <cstdint>

#include "sarvik/common/bitset.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/core/doc_address.hpp"
#include "sarvik/core/error.hpp"

namespace sarvik {

/// Immutable; copies share the bit set's bytes; any number of threads may read it.
class AliveBitSet {
 public:
  /// Opens the ".del" body of a segment of `max_doc` documents. A body shorter
  /// than its header or not of whole words is an input/output error; a
  /// max_value other than `max_doc`, a word count that does not cover it, or
  /// a bit set at or past max_value is `DataCorruption`.
  [[nodiscard]] static Result<AliveBitSet> open(common::OwnedBytes bytes, DocId max_doc);

  /// Whether `doc` is alive (false at or past max_value).
  [[nodiscard]] bool is_alive(DocId doc) const { return bitset_.contains(doc); }
  [[nodiscard]] bool is_deleted(DocId doc) const { return !is_alive(doc); }
  /// The number of alive documents, counted when the set was built.
  [[nodiscard]] std::uint32_t num_alive_docs() const { return num_alive_docs_; }
  [[nodiscard]] const common::ReadOnlyBitSet& bitset() const { return bitset_; }
  /// Alive documents in ascending order.
  [[nodiscard]] common::BitSetRange iter_alive() const { return bitset_.iter(); }

 private:
  friend AliveBitSet intersect_alive_bitsets(AliveBitSet left, AliveBitSet right);
  explicit AliveBitSet(common::ReadOnlyBitSet bitset)
      : bitset_(std::move(bitset)), num_alive_docs_(static_cast<std::uint32_t>(bitset_.len())) {}

  common::ReadOnlyBitSet bitset_;
  std::uint32_t num_alive_docs_ = 0;
};

/// The documents alive in both sets, over fresh bytes. Both describe the same
/// segment: different max_values are a broken invariant of the caller.
[[nodiscard]] AliveBitSet intersect_alive_bitsets(AliveBitSet left, AliveBitSet right);

}  // namespace sarvik
