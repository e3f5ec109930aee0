#pragma once
// `Index`: the handle on one index folder. It bundles the managed directory,
// the schema, the settings, the two tokenizer managers and the inventory of
// live segment metas; copies share all of them but the settings, which are
// copied. Reads of "meta.json" are never cached.
//
// Seams for the modules above this one (they include this header, never the
// reverse):
//   - the index writer: `Index::writer` is declared here and defined by the
//     indexer module; callers include "sarvik/indexer/index_writer.hpp".
//   - the reader: `IndexReader` in the reader module is built over a copy of
//     an `Index` (reload on commit, no warmers, 1 warming thread, 100 cached
//     store blocks per segment); it lands with the reader.
//   - the search executor (single-threaded for an index opened here) is added
//     to this handle, shared by its copies, when the searcher lands.

#include <expected>
#include <filesystem>
#include <vector>

#include "sarvik/directory/managed_directory.hpp"
#include "sarvik/core/error.hpp"
#include "sarvik/index/index_meta.hpp"
#include "sarvik/index/segment_meta.hpp"
#include "sarvik/schema/schema.hpp"
#include "sarvik/tokenizer/tokenizer_manager.hpp"

namespace sarvik {

class Segment;
class IndexWriter;

class Index {
 public:
  /// A new index in the existing folder `path` with `schema` and default
  /// settings (`IndexBuilder::create_in_dir`).
  [[nodiscard]] static Result<Index> create_in_dir(const std::filesystem::path& path, Schema schema);

  /// Whether "meta.json" exists in `directory`.
  [[nodiscard]] static std::expected<bool, OpenReadError> exists(const Directory& directory);

  /// An index over `directory` with the settings and schema of `metas` (its
  /// segments are not used), fresh default tokenizer managers and `inventory`.
  [[nodiscard]] static Index open_from_metas(ManagedDirectory directory, const IndexMeta& metas,
                                             SegmentMetaInventory inventory);

  /// Replace the tokenizer managers of this handle.
  void set_tokenizers(TokenizerManager manager) { tokenizers_ = std::move(manager); }
  void set_fast_field_tokenizers(TokenizerManager manager) { fast_field_tokenizers_ = std::move(manager); }

  [[nodiscard]] const ManagedDirectory& directory() const { return directory_; }
  [[nodiscard]] const Schema& schema() const { return schema_; }
  [[nodiscard]] const IndexSettings& settings() const { return settings_; }
  [[nodiscard]] const TokenizerManager& tokenizers() const { return tokenizers_; }
  [[nodiscard]] const TokenizerManager& fast_field_tokenizers() const { return fast_field_tokenizers_; }
  [[nodiscard]] const SegmentMetaInventory& inventory() const { return inventory_; }

  /// Reads "meta.json" afresh and tracks its segment metas in this index's inventory.
  [[nodiscard]] Result<IndexMeta> load_metas() const;
  /// The segments of "meta.json", in file order.
  [[nodiscard]] Result<std::vector<SegmentMeta>> searchable_segment_metas() const;

  /// A writer with a total budget of `memory_budget_in_bytes`: as many
  /// workers as processors (at most 8), fewer when each would get less than
  /// 15,000,000 bytes (at least 1). Takes the writer lock; a lock held
  /// elsewhere is `LockFailure`. Defined in the indexer module.
  [[nodiscard]] Result<IndexWriter> writer(std::size_t memory_budget_in_bytes) const;

  /// A segment with a fresh random id, 0 documents, no deletes and the
  /// temporary-store flag set, tracked in the inventory.
  [[nodiscard]] Segment new_segment() const;
  /// A segment over a copy of this index and `meta`.
  [[nodiscard]] Segment segment_for_meta(SegmentMeta meta) const;

 private:
  Index(ManagedDirectory directory, Schema schema, IndexSettings settings, SegmentMetaInventory inventory);

  ManagedDirectory directory_;
  Schema schema_;
  IndexSettings settings_;
  TokenizerManager tokenizers_;
  TokenizerManager fast_field_tokenizers_;
  SegmentMetaInventory inventory_;
};

/// Reads "meta.json" from `directory` and tracks its segments in `inventory`:
/// `OpenReadError` when it cannot be read, `DataCorruption` for "meta.json"
/// when it is not UTF-8 or does not parse (the comment quotes the reader's
/// error and the whole text).
[[nodiscard]] Result<IndexMeta> load_metas(const Directory& directory, const SegmentMetaInventory& inventory);

}  // namespace sarvik
