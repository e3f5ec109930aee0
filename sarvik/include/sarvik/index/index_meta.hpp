#pragma once
// "meta.json", the index's table of contents: the settings, the committed
// segments, the schema, the last commit's opstamp and an optional payload.
// Written whole by atomic replacement, read strictly.
//
// Text written (two-space pretty JSON, then one "\n"), keys in this order:
//   "index_settings": {"sort_by_field": {"field", "order"} (only when set),
//                      "docstore_compression": "none" | "lz4",
//                      "docstore_compress_dedicated_thread": false (only when false),
//                      "docstore_blocksize": n}
//   "segments": [{"segment_id": 36-character hyphenated id, "max_doc": n,
//                 "deletes": null | {"num_deleted_docs": n, "opstamp": n}}, ...]
//   "schema": the schema's field list
//   "opstamp": n
//   "payload": text (only when present)

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/json.hpp"
#include "sarvik/core/opstamp.hpp"
#include "sarvik/directory/directory.hpp"
#include "sarvik/core/error.hpp"
#include "sarvik/index/segment_meta.hpp"
#include "sarvik/schema/schema.hpp"
#include "sarvik/store/compressors.hpp"

namespace sarvik {

/// Sort order of the index's sort field.
enum class Order : std::uint8_t { Asc = 0, Desc = 1 };

/// The fast field that orders the documents of each new segment.
struct IndexSortByField {
  std::string field;
  Order order = Order::Asc;

  friend bool operator==(const IndexSortByField&, const IndexSortByField&) = default;
};

/// Index-wide settings; the defaults are what a "meta.json" without them reads as.
struct IndexSettings {
  /// Default document-store block size, in bytes.
  static constexpr std::uint64_t kDefaultDocstoreBlocksize = 16384;

  std::optional<IndexSortByField> sort_by_field;
  Compressor docstore_compression = Compressor::Lz4;
  bool docstore_compress_dedicated_thread = true;
  std::uint64_t docstore_blocksize = kDefaultDocstoreBlocksize;

  friend bool operator==(const IndexSettings&, const IndexSettings&) = default;
};

/// What "meta.json" holds, with its segment metas tracked in an inventory.
struct IndexMeta {
  IndexSettings index_settings;
  /// The committed segments, in searcher order.
  std::vector<SegmentMeta> segments;
  Schema schema;
  /// Opstamp of the commit that wrote the file; 0 for a new index.
  Opstamp opstamp = 0;
  std::optional<std::string> payload;
};

/// "meta.json" as read, before its segment metas are tracked.
struct UntrackedIndexMeta {
  std::vector<InnerSegmentMeta> segments;
  IndexSettings index_settings;
  Schema schema;
  Opstamp opstamp = 0;
  std::optional<std::string> payload;

  /// Reads the text of "meta.json". Records come as objects (any key order,
  /// unknown keys skipped) or as lists of their values in declared order.
  /// Failures carry the JSON reader's messages and positions.
  [[nodiscard]] static std::expected<UntrackedIndexMeta, corvel::json::Error> from_json_text(std::string_view text);

  /// Registers every segment record in `inventory`, in order.
  [[nodiscard]] IndexMeta track(const SegmentMetaInventory& inventory) &&;
};

/// The exact text of "meta.json" for `meta`, final line feed included. A text
/// that is not UTF-8 (payload, sort field name) is an `InvalidData` error.
[[nodiscard]] common::IoResult<std::string> index_meta_to_json_text(const IndexMeta& meta);

/// Writes "meta.json" for `meta`: serializes it, syncs the folder, then
/// replaces the file atomically; on any failure the old file stays whole.
[[nodiscard]] Result<void> save_metas(const IndexMeta& meta, const Directory& directory);

/// The first "meta.json" of a new index: these settings and schema, no
/// segments, opstamp 0, no payload; then syncs the folder.
[[nodiscard]] Result<void> save_new_metas(const Schema& schema, const IndexSettings& settings,
                                          const Directory& directory);

}  // namespace sarvik
