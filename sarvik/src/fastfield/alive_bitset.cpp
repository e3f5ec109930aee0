#include "sarvik/fastfield/alive_bitset.hpp"

#include <string>

#include "sarvik/common/endian.hpp"
#include "sarvik/common/panic.hpp"

namespace sarvik {

Result<AliveBitSet> AliveBitSet::open(common::OwnedBytes bytes, DocId max_doc) {
  if (bytes.len() >= 4) {
    // Checked before the body so that a wrong header names the segment's
    // document count rather than a body length.
    const auto max_value = common::load_le<std::uint32_t>(bytes.data());
    if (max_value != max_doc) {
      return std::unexpected(SarvikError::data_corruption(DataCorruption::comment_only(
          "delete file for " + std::to_string(max_value) + " documents in a segment of " +
          std::to_string(max_doc))));
    }
  }
  auto bitset = common::ReadOnlyBitSet::open(std::move(bytes));
  if (!bitset) return std::unexpected(SarvikError(bitset.error()));
  // Bits of the last word at or past max_value belong to no document.
  if (max_doc % 64 != 0) {
    const std::uint64_t tail = bitset->tinyset(max_doc / 64).bits() >> (max_doc % 64);
    if (tail != 0) {
      return std::unexpected(SarvikError::data_corruption(
          DataCorruption::comment_only("delete file marks documents at or past its max_value " +
                                       std::to_string(max_doc))));
    }
  }
  return AliveBitSet(std::move(*bitset));
}

AliveBitSet intersect_alive_bitsets(AliveBitSet left, AliveBitSet right) {
  common::check(left.bitset_.max_value() == right.bitset_.max_value(),
                "alive bit sets of one segment have the same max_value");
  auto both = common::intersect_bitsets(left.bitset_, right.bitset_);
  common::check(both.has_value(), "alive bit sets of one segment have the same size");
  return AliveBitSet(std::move(*both));
}

}  // namespace sarvik
