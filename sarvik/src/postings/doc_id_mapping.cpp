/*
 * Builds the inverse of a list mapping new doc ids to old ones. old_to_new has one slot per id up
 * to the largest old id, and old ids missing from the list map to 0. A duplicate old id keeps the
 * last new id that names it. get_new_doc_id checks its bound before indexing.
 */
#include "sarvik/postings/doc_id_mapping.hpp"

#include <algorithm>

#include "sarvik/common/panic.hpp"

namespace sarvik {

DocIdMapping DocIdMapping::from_new_id_to_old_id(std::vector<DocId> new_doc_id_to_old) {
  const std::size_t num_old =
      new_doc_id_to_old.empty() ? 0 : std::size_t{*std::ranges::max_element(new_doc_id_to_old)} + 1;
  std::vector<DocId> old_to_new(num_old, 0);
  for (std::size_t i = 0; i < new_doc_id_to_old.size(); ++i) {
    old_to_new[new_doc_id_to_old[i]] = static_cast<DocId>(i);
  }
  return DocIdMapping(std::move(new_doc_id_to_old), std::move(old_to_new));
}

DocId DocIdMapping::get_new_doc_id(DocId old_doc_id) const {
  // Old ids beyond the largest one in the list fail this check.
  common::check(old_doc_id < old_doc_id_to_new_.size(), "old_doc_id < old_doc_id_to_new.len()");
  return old_doc_id_to_new_[old_doc_id];
}

}  // namespace sarvik
