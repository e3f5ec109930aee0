#pragma once
// `DocIdMapping`: the renumbering of a segment's documents when the index is
// sorted by a fast field.

#include <cstdint>
#include <span>
#include <vector>

#include "sarvik/core/doc_address.hpp"

namespace sarvik {

/// Two inverse permutations of 0..max_doc: new id -> old id and old id -> new
/// id. Immutable once built.
class DocIdMapping {
 public:
  /// From the old ids in their new order (entry i = old id of new document
  /// i). The old-to-new table has the largest entry plus one slots.
  [[nodiscard]] static DocIdMapping from_new_id_to_old_id(std::vector<DocId> new_doc_id_to_old);

  [[nodiscard]] DocId get_old_doc_id(DocId new_doc_id) const { return new_doc_id_to_old_[new_doc_id]; }
  /// The new id of an old one; an old id outside the mapping is a broken invariant.
  [[nodiscard]] DocId get_new_doc_id(DocId old_doc_id) const;
  /// Old ids in new order.
  [[nodiscard]] std::span<const DocId> iter_old_doc_ids() const { return new_doc_id_to_old_; }
  [[nodiscard]] std::span<const DocId> old_to_new_ids() const { return old_doc_id_to_new_; }
  /// The number of documents.
  [[nodiscard]] std::size_t num_new_doc_ids() const { return new_doc_id_to_old_.size(); }
  [[nodiscard]] std::size_t num_old_doc_ids() const { return old_doc_id_to_new_.size(); }

 private:
  DocIdMapping(std::vector<DocId> new_to_old, std::vector<DocId> old_to_new)
      : new_doc_id_to_old_(std::move(new_to_old)), old_doc_id_to_new_(std::move(old_to_new)) {}

  std::vector<DocId> new_doc_id_to_old_;
  std::vector<DocId> old_doc_id_to_new_;
};

}  // namespace sarvik
