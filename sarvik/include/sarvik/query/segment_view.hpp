#pragma once
// `SegmentView`: what a weight reads of one segment to build its scorer: the
// document count, the alive documents, the per-field inverted indexes and
// field norms, and the fast fields. The segment reader implements it.

#include <cstdint>
#include <memory>
#include <optional>

#include "sarvik/core/doc_address.hpp"
#include "sarvik/core/error.hpp"
#include "sarvik/core/field.hpp"
#include "sarvik/fastfield/alive_bitset.hpp"
#include "sarvik/fastfield/fast_field_readers.hpp"
#include "sarvik/fieldnorm/fieldnorm_reader.hpp"
#include "sarvik/postings/inverted_index_reader.hpp"

namespace sarvik {

/// One segment as the query layer reads it. Immutable; shared between threads.
class SegmentView {
 public:
  virtual ~SegmentView() = default;

  /// Documents of the segment, deleted ones included.
  [[nodiscard]] virtual std::uint32_t max_doc() const = 0;
  /// The alive documents when the segment has deletes; null otherwise.
  [[nodiscard]] virtual const AliveBitSet* alive_bitset() const = 0;
  /// The field's inverted index; an empty one for a field without postings.
  [[nodiscard]] virtual Result<std::shared_ptr<const InvertedIndexReader>> inverted_index(Field field) const = 0;
  /// The field's norms; none when the segment stores none for it.
  [[nodiscard]] virtual Result<std::optional<FieldNormReader>> fieldnorm_reader(Field field) const = 0;
  /// The segment's fast fields; null for a segment that has none (an
  /// in-memory segment built for tests).
  [[nodiscard]] virtual const FastFieldReaders* fast_fields() const { return nullptr; }
};

}  // namespace sarvik
