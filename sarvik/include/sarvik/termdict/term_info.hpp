#pragma once
// `TermInfo`: what the term dictionary knows of one term of one field of one
// segment, and `TermOrdinal`, the term's position in its dictionary.

#include <cstdint>

#include "sarvik/common/file_handle.hpp"

namespace sarvik {

/// Position of a term in its segment's term dictionary for the field:
/// the number of smaller terms.
using TermOrdinal = std::uint64_t;

/// Document frequency and byte ranges of one term. The postings range counts
/// from the first byte after the field's u64 total token count in its
/// postings sub-file; the positions range from the first byte of its
/// positions sub-file (0..0 without positions). Start inclusive, end exclusive.
struct TermInfo {
  std::uint32_t doc_freq = 0;
  common::ByteRange postings_range;
  common::ByteRange positions_range;

  friend bool operator==(const TermInfo&, const TermInfo&) = default;
};

}  // namespace sarvik
