#pragma once
// Deleting by query: `WeightDeleteTarget` runs a prepared query as the target
// of an index writer's delete, and `delete_query` / `delete_term` queue such
// deletes. The weight is prepared with scoring disabled (a delete needs the
// matching documents, not their scores), so it reads no corpus statistics and
// serves every segment the delete reaches.

#include <memory>

#include "sarvik/core/error.hpp"
#include "sarvik/core/opstamp.hpp"
#include "sarvik/indexer/delete_target.hpp"
#include "sarvik/indexer/index_writer.hpp"
#include "sarvik/query/query.hpp"
#include "sarvik/query/weight.hpp"
#include "sarvik/schema/term.hpp"

namespace sarvik {

/// A delete target that selects the documents a weight matches. Immutable;
/// any thread.
class WeightDeleteTarget final : public DeleteTarget {
 public:
  explicit WeightDeleteTarget(WeightPtr weight) : weight_(std::move(weight)) {}

  /// The weight's matching documents in `reader`, by blocks (its
  /// `for_each_no_score`); its errors unchanged.
  [[nodiscard]] Result<void> for_each_doc(const SegmentReader& reader, const DocBatchSink& sink) const override;

 private:
  WeightPtr weight_;
};

/// Prepares `query` over the writer's schema with scoring disabled and queues
/// the delete of every document it matches (`IndexWriter::delete_documents`).
/// The query's weight errors come back unchanged and nothing is queued.
[[nodiscard]] Result<Opstamp> delete_query(IndexWriter& writer, const Query& query);

/// Queues the delete of every document that holds `term` (a term query).
[[nodiscard]] Result<Opstamp> delete_term(IndexWriter& writer, const Term& term);

}  // namespace sarvik
