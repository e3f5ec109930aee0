#pragma once
// The segment writer's indexing state, handed to every postings-writer call:
// the term table, the arena of the recorders' byte lists and the JSON path ids.

#include <cstddef>

#include "sarvik/postings/path_to_unordered_id.hpp"
#include "sarvik/stacker/arena_hashmap.hpp"
#include "sarvik/stacker/memory_arena.hpp"

namespace sarvik {

/// One per segment writer; one thread. Lives until the segment is serialized.
struct IndexingContext {
  /// A term table of 4 slots (it grows as terms arrive).
  IndexingContext() = default;
  /// A term table of the largest power of two not above `table_size` slots (at least 1).
  explicit IndexingContext(std::size_t table_size) : term_index(stacker::ArenaHashMap::with_capacity(table_size)) {}

  /// Bytes held by the term table and the arena.
  [[nodiscard]] std::size_t mem_usage() const { return term_index.mem_usage() + arena.mem_usage(); }

  /// Serialized term (u32 BE field, type code, value bytes) -> the term's
  /// recorder; keys and recorders live in the table's own arena. A JSON
  /// term's value bytes are its unordered path id (u32 BE), the JSON value's
  /// type code and its value bytes.
  stacker::ArenaHashMap term_index;
  /// The recorders' byte lists.
  stacker::MemoryArena arena;
  /// JSON paths met in the segment and their unordered ids.
  PathToUnorderedId path_to_unordered_id;
};

}  // namespace sarvik
