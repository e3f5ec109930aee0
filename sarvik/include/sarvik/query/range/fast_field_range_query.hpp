#pragma once
// `RangeDocSet`: the documents of a fast-field column holding a value in an
// inclusive range, found by scanning the column in windows of documents that
// grow from 128 to 100,000 (a far seek shrinks them again). Its memory is one
// window's matches; it never reads postings.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "sarvik/columnar/reader/column.hpp"
#include "sarvik/query/docset.hpp"

namespace sarvik {

/// Documents per window at creation and after a far seek.
inline constexpr std::uint32_t kRangeWindowStart = 128;
/// Largest window.
inline constexpr std::uint32_t kRangeWindowMax = 100'000;
/// A seek further than this beyond the previous target restarts small windows.
inline constexpr std::uint32_t kRangeFarSeek = 127;

/// Moves forward only; one thread. `T` is the column's value type (the u64
/// image of numbers, dates and bools, or addresses).
template <class T>
class RangeDocSet final : public DocSet {
 public:
  /// Positioned on its first document.
  RangeDocSet(columnar::ValueRange<T> accepted_values, columnar::Column<T> column)
      : accepted_values_(accepted_values), column_(std::move(column)), num_docs_(column_.num_docs()) {
    batch_.reserve(32);
    fetch_block();
  }

  /// Fetches windows until one holds a document or the column is done;
  /// nothing while the cursor is still inside the batch.
  void fetch_block() {
    if (cursor_ < batch_.size()) return;
    for (;;) {
      const std::uint32_t start = window_start_;
      const std::uint64_t size = window_size_;
      const auto end = static_cast<std::uint32_t>(std::min<std::uint64_t>(start + size, num_docs_));
      const std::optional<DocId> last = batch_.empty() ? std::nullopt : std::optional<DocId>(batch_.back());
      batch_.clear();
      cursor_ = 0;
      fetch(start, end);
      // A multivalued window also yields its end document, which the next
      // window starts with.
      if (last) {
        while (cursor_ < batch_.size() && batch_[cursor_] == *last) ++cursor_;
      }
      window_start_ = end;
      if (start + size >= num_docs_) return;
      window_size_ = std::min(2 * window_size_, kRangeWindowMax);
      if (cursor_ < batch_.size()) return;
    }
  }

  DocId advance() override {
    ++cursor_;
    if (cursor_ < batch_.size()) return batch_[cursor_];
    if (window_start_ >= num_docs_) return DOC_ID_END;
    fetch_block();
    return doc();
  }

  DocId seek(DocId target) override {
    if (!last_seek_target_ || target - *last_seek_target_ > kRangeFarSeek) window_size_ = kRangeWindowStart;
    // The documents between are never fetched.
    if (target > window_start_) window_start_ = target;
    DocId current = doc();
    while (current < target) {
      ++cursor_;
      if (cursor_ < batch_.size()) {
        current = batch_[cursor_];
      } else if (window_start_ >= num_docs_) {
        current = DOC_ID_END;
      } else {
        fetch_block();
        current = doc();
      }
    }
    last_seek_target_ = target;
    return current;
  }

  [[nodiscard]] DocId doc() const override { return cursor_ < batch_.size() ? batch_[cursor_] : DOC_ID_END; }
  /// Unknown without scanning: 0.
  [[nodiscard]] std::uint32_t size_hint() const override { return 0; }

  /// Documents the next fetch covers.
  [[nodiscard]] std::uint32_t window_size() const { return window_size_; }

 private:
  // Appends the documents start..end whose values lie in range, ascending.
  void fetch(std::uint32_t start, std::uint32_t end) {
    if (!column_.values || start >= end) return;
    const columnar::RowRange rows = column_.index.docid_range_to_rowids({start, end});
    column_.values->get_row_ids_for_value_range(accepted_values_, rows, batch_);
    column_.index.select_batch_in_place(start, batch_);
  }

  columnar::ValueRange<T> accepted_values_;
  columnar::Column<T> column_;
  std::uint32_t num_docs_;
  std::vector<DocId> batch_;
  std::size_t cursor_ = 0;
  std::uint32_t window_start_ = 0;
  std::uint32_t window_size_ = kRangeWindowStart;
  std::optional<DocId> last_seek_target_;
};

}  // namespace sarvik
