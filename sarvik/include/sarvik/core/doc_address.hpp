#pragma once
// Document numbers and addresses.

#include <compare>
#include <cstdint>
#include <string>

namespace sarvik {

/// A document number within a segment.
using DocId = std::uint32_t;
/// The DocId of an exhausted docset (i32 max).
inline constexpr DocId DOC_ID_END = 2'147'483'647;

/// A document within a searcher: segment ordinal and document number.
struct DocAddress {
  std::uint32_t segment_ord = 0;
  DocId doc_id = 0;

  /// "DocAddress { segment_ord: 0, doc_id: 5 }".
  [[nodiscard]] std::string debug_string() const;

  friend auto operator<=>(const DocAddress&, const DocAddress&) = default;
};

}  // namespace sarvik
