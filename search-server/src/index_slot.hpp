#pragma once
// The search server's index slot: one lock over the full-text index that the
// start-up build may store in it, and the build step itself.

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sarvik/core/field.hpp"
#include "sarvik/index/index.hpp"
#include "sarvik/reader/index_reader.hpp"
#include "sarvik/schema/schema.hpp"

namespace lorvex {

/// What the slot holds after a successful build: the engine's index over the
/// vault's notes, its reader, its schema and the numbers of the fields "path",
/// "content" and "tags".
struct SearchIndex {
  sarvik::Index index;
  sarvik::IndexReader reader;
  sarvik::Schema schema;
  sarvik::Field path_field;
  sarvik::Field content_field;
  sarvik::Field tags_field;
};

/// One holder at a time over an optional SearchIndex. Empty from creation;
/// filled at most once, by a successful build, and never emptied again.
class IndexSlot {
 public:
  /// Exclusive access to the slot for as long as the value lives.
  class Access {
   public:
    /// The index, or nullopt while the slot is empty.
    [[nodiscard]] std::optional<SearchIndex>& index() { return *index_; }

   private:
    friend class IndexSlot;
    Access(std::mutex& mutex, std::optional<SearchIndex>& index) : lock_(mutex), index_(&index) {}
    std::unique_lock<std::mutex> lock_;
    std::optional<SearchIndex>* index_;
  };

  /// Waits for the slot and holds it until the Access is dropped.
  [[nodiscard]] Access lock() { return Access(mutex_, index_); }

 private:
  std::mutex mutex_;
  std::optional<SearchIndex> index_;
};

/// Builds the full-text index of the vault's notes in a fresh ".tmp" folder of
/// the system's temporary location, commits it once and reloads its reader so
/// that the first search sees every note; or fails with a message text, the
/// folder then removed. Notes that cannot be read or are not UTF-8 are skipped.
[[nodiscard]] std::expected<SearchIndex, std::string> build_search_index(const std::string& vault_path);

/// One hit of an index search: the stored "path" and "content" of the note,
/// each nullopt when the stored document has no text value for it.
struct IndexHit {
  std::optional<std::string> path;
  std::optional<std::string> content;
};

/// The notes that the index ranks best for `query_text` (query language, on
/// the "content" field), best first, at most `limit` (>= 1) of them. `limit`
/// may be as large as 2^64-1: nothing is reserved in proportion to it. Fails
/// with the display text of the query parser's or the engine's error, also
/// when a stored document cannot be read.
[[nodiscard]] std::expected<std::vector<IndexHit>, std::string> search_index(
    SearchIndex& index, std::string_view query_text, std::uint64_t limit);

}  // namespace lorvex
