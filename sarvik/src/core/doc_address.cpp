/*
 * Renders a document address in a struct-like debug form with its segment ordinal and doc id.
 */
#include "sarvik/core/doc_address.hpp"

namespace sarvik {

std::string DocAddress::debug_string() const {
  return "DocAddress { segment_ord: " + std::to_string(segment_ord) + ", doc_id: " + std::to_string(doc_id) + " }";
}

}  // namespace sarvik
