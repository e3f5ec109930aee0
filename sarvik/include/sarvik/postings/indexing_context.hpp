#pragma once
// The segment writer's indexing state, handed to every postings-writer call.

#include "sarvik/postings/path_to_unordered_id.hpp"

namespace sarvik {

/// One per segment writer. Holds what the writers of the segment share; among
/// other things the segment's JSON path ids, which live as long as the segment.
struct IndexingContext {
  PathToUnorderedId path_to_unordered_id;
};

}  // namespace sarvik
