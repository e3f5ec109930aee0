#pragma once
// `SegmentMeta`: the shared, immutable record of one segment (id, document
// count, deletes), tracked in the index's inventory while held so garbage
// collection keeps its files; `SegmentFileKind` and the segment file names.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sarvik/core/inventory.hpp"
#include "sarvik/core/opstamp.hpp"
#include "sarvik/index/segment_id.hpp"

namespace sarvik {

/// The deletes of a segment: how many documents are deleted, and the opstamp
/// up to which deletes were applied (it names the ".del" file).
struct DeleteMeta {
  std::uint32_t num_deleted_docs = 0;
  Opstamp opstamp = 0;

  friend bool operator==(const DeleteMeta&, const DeleteMeta&) = default;
};

/// The stored part of a segment meta, plus the temporary-store flag.
struct InnerSegmentMeta {
  SegmentId segment_id;
  /// Documents in the segment, deleted ones included.
  std::uint32_t max_doc = 0;
  std::optional<DeleteMeta> deletes;
  /// While set, the segment's ".store.temp" counts as in use. Shared by every
  /// copy of the record; never written to "meta.json".
  std::shared_ptr<std::atomic<bool>> include_temp_doc_store;

  /// InnerSegmentMeta { segment_id: Seg("0a1b2c3d"), max_doc: 3, deletes: None,
  /// include_temp_doc_store: false }.
  [[nodiscard]] std::string debug_string() const;
};

/// A new temporary-store flag that is clear, as every meta read from "meta.json" has.
[[nodiscard]] std::shared_ptr<std::atomic<bool>> default_temp_store();

/// The kinds of segment file, in this order; the suffix follows the id.
enum class SegmentFileKind {
  PostingsFile,        // ".idx"
  PositionsFile,       // ".pos"
  FastFieldsFile,      // ".fast"
  FieldNormsFile,      // ".fieldnorm"
  TermDictionaryFile,  // ".term"
  DocStoreFile,        // ".store"
  TempDocStoreFile,    // ".store.temp"
  DeleteBitSetFile,    // "." + delete opstamp + ".del"
};

/// Every kind, in declaration order.
inline constexpr SegmentFileKind kAllSegmentFileKinds[] = {
    SegmentFileKind::PostingsFile,  SegmentFileKind::PositionsFile,      SegmentFileKind::FastFieldsFile,
    SegmentFileKind::FieldNormsFile, SegmentFileKind::TermDictionaryFile, SegmentFileKind::DocStoreFile,
    SegmentFileKind::TempDocStoreFile, SegmentFileKind::DeleteBitSetFile,
};

class SegmentMeta;

/// The index's inventory of segment metas; copies share it.
class SegmentMetaInventory {
 public:
  /// Registers `meta` and returns a handle on it.
  [[nodiscard]] SegmentMeta track(InnerSegmentMeta meta) const;
  /// Every meta some holder still keeps (several handles may share an id).
  [[nodiscard]] std::vector<SegmentMeta> all() const;

  friend bool operator==(const SegmentMetaInventory&, const SegmentMetaInventory&) = default;

 private:
  Inventory<InnerSegmentMeta> inventory_;
};

/// A shared handle on a tracked `InnerSegmentMeta`. Copies share one record,
/// which leaves the inventory when the last copy goes.
class SegmentMeta {
 public:
  [[nodiscard]] const SegmentId& id() const { return tracked_->segment_id; }
  [[nodiscard]] std::uint32_t max_doc() const { return tracked_->max_doc; }
  [[nodiscard]] const std::optional<DeleteMeta>& deletes() const { return tracked_->deletes; }
  [[nodiscard]] bool has_deletes() const { return num_deleted_docs() > 0; }
  /// 0 without deletes.
  [[nodiscard]] std::uint32_t num_deleted_docs() const;
  /// Live documents: `max_doc` minus the deleted ones.
  [[nodiscard]] std::uint32_t num_docs() const { return max_doc() - num_deleted_docs(); }
  /// None without deletes.
  [[nodiscard]] std::optional<Opstamp> delete_opstamp() const;
  [[nodiscard]] const InnerSegmentMeta& tracked() const { return *tracked_; }

  /// The file name of `kind`: the 32-digit id and the kind's suffix; the
  /// delete file carries the delete opstamp (0 without deletes).
  [[nodiscard]] std::filesystem::path relative_path(SegmentFileKind kind) const;
  /// The names of every kind; ".store.temp" only while the temporary-store flag is set.
  [[nodiscard]] std::set<std::filesystem::path> list_files() const;

  /// A new record with this id, `max_doc` documents, no deletes and a new,
  /// set temporary-store flag, in the same inventory. Only for a meta of 0
  /// documents without deletes (a broken rule stops the process).
  [[nodiscard]] SegmentMeta with_max_doc(std::uint32_t max_doc) const;
  /// A new record with this id and `max_doc`, the given deletes and a new,
  /// set temporary-store flag, in the same inventory. More deleted documents
  /// than `max_doc` stops the process.
  [[nodiscard]] SegmentMeta with_delete_meta(std::uint32_t num_deleted_docs, Opstamp opstamp) const;
  /// Clears the temporary-store flag for every holder of this record.
  void untrack_temp_docstore() const;

  [[nodiscard]] std::string debug_string() const { return tracked_->debug_string(); }

 private:
  friend class SegmentMetaInventory;
  SegmentMeta(std::shared_ptr<const InnerSegmentMeta> tracked, SegmentMetaInventory inventory)
      : tracked_(std::move(tracked)), inventory_(std::move(inventory)) {}

  std::shared_ptr<const InnerSegmentMeta> tracked_;
  SegmentMetaInventory inventory_;
};

}  // namespace sarvik
