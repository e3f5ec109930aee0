#pragma once
// `DeleteTarget`: what a delete operation removes, able to find its documents
// in any segment by itself. The query layer implements it over a prepared
// query (`WeightDeleteTarget`); the indexer only runs it, wherever a delete is
// applied: on a segment an indexing worker has just written, on a committed
// segment at a commit, on the parts of a merge.

#include <functional>
#include <span>

#include "sarvik/core/doc_address.hpp"
#include "sarvik/core/error.hpp"

namespace sarvik {

class SegmentReader;

/// Receives the documents a delete matches, in batches of ascending ids.
using DocBatchSink = std::function<void(std::span<const DocId>)>;

/// Immutable once built; shared by every cursor of the delete queue, so it may
/// run on several segments from several threads at once.
class DeleteTarget {
 public:
  virtual ~DeleteTarget() = default;

  /// Hands every document of `reader` the target selects to `sink` (some may
  /// be deleted already). An error ends the run; the documents handed over
  /// before it are not taken back.
  [[nodiscard]] virtual Result<void> for_each_doc(const SegmentReader& reader, const DocBatchSink& sink) const = 0;
};

}  // namespace sarvik
