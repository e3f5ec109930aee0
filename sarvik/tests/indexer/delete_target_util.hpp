#pragma once
// Delete targets for the indexer tests, which sit below the query layer: one
// that selects listed documents, one that fails.

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "sarvik/core/error.hpp"
#include "sarvik/indexer/delete_target.hpp"

namespace sarvik::testing {

/// Selects `docs` in every segment, handed over in two batches (the second
/// may be empty); or fails with `InternalError` "query failed".
class ListedDeleteTarget final : public DeleteTarget {
 public:
  explicit ListedDeleteTarget(std::vector<DocId> docs, bool fails = false) : docs_(std::move(docs)), fails_(fails) {}

  [[nodiscard]] Result<void> for_each_doc(const SegmentReader&, const DocBatchSink& sink) const override {
    if (fails_) return std::unexpected(SarvikError::internal_error("query failed"));
    const std::span<const DocId> docs(docs_);
    sink(docs.first(docs.size() / 2));
    sink(docs.subspan(docs.size() / 2));
    return {};
  }

 private:
  std::vector<DocId> docs_;
  bool fails_;
};

/// A target selecting `docs`.
inline std::shared_ptr<const DeleteTarget> deleting(std::vector<DocId> docs) {
  return std::make_shared<ListedDeleteTarget>(std::move(docs));
}

/// A target whose run fails.
inline std::shared_ptr<const DeleteTarget> failing_delete() {
  return std::make_shared<ListedDeleteTarget>(std::vector<DocId>{}, true);
}

}  // namespace sarvik::testing
