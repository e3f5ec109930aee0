/*
 * Deletes by query. delete_query builds a weight with scoring disabled against the writer's schema
 * and passes it, wrapped as WeightDeleteTarget, to delete_documents, which returns an opstamp. The
 * target then streams the matching documents of each segment reader to a sink through
 * for_each_no_score.
 */
#include "sarvik/query/weight_delete_target.hpp"

#include <utility>

#include "sarvik/query/segment_reader_view.hpp"
#include "sarvik/query/term/term_query.hpp"

namespace sarvik {

Result<void> WeightDeleteTarget::for_each_doc(const SegmentReader& reader, const DocBatchSink& sink) const {
  const SegmentReaderView segment(reader);
  return weight_->for_each_no_score(segment, sink);
}

Result<Opstamp> delete_query(IndexWriter& writer, const Query& query) {
  auto weight = query.weight(ScoringMode::disabled(writer.index().schema()));
  if (!weight) return std::unexpected(std::move(weight.error()));
  return writer.delete_documents(std::make_shared<WeightDeleteTarget>(std::move(*weight)));
}

Result<Opstamp> delete_term(IndexWriter& writer, const Term& term) {
  // Deleting a term is a Basic-record term query over that term.
  return delete_query(writer, TermQuery(term, IndexRecordOption::Basic));
}

}  // namespace sarvik
