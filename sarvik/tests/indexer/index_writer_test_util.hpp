#pragma once
// Helpers of the index writer tests: reopening an index folder and reading
// every live document's title and rank back through "meta.json".

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "indexer/segment_test_util.hpp"
#include "sarvik/directory/mmap_directory.hpp"
#include "sarvik/indexer/index_writer.hpp"

namespace sarvik::testing {

/// A fresh handle on the index in `path`, as another process would open it.
inline Result<Index> reopen(const std::filesystem::path& path) {
  auto folder = MmapDirectory::open(path);
  if (!folder) return std::unexpected(SarvikError::open_directory_error(std::move(folder.error())));
  auto directory = ManagedDirectory::wrap(std::make_unique<MmapDirectory>(std::move(*folder)));
  if (!directory) return std::unexpected(std::move(directory.error()));
  SegmentMetaInventory inventory;
  auto metas = load_metas(*directory, inventory);
  if (!metas) return std::unexpected(std::move(metas.error()));
  return Index::open_from_metas(std::move(*directory), *metas, std::move(inventory));
}

/// A writer of `threads` workers at the smallest memory budget, holding the
/// index's writer lock. With one worker, documents keep their order.
inline IndexWriter writer_with(const Index& index, std::size_t threads) {
  auto lock = index.directory().acquire_lock(INDEX_WRITER_LOCK);
  EXPECT_TRUE(lock.has_value());
  auto writer = IndexWriter::create(index, threads, kMemoryBudgetNumBytesMin, std::move(*lock));
  EXPECT_TRUE(writer.has_value()) << writer.error().to_string();
  return std::move(*writer);
}

/// (title, rank) of one stored document.
using TitleRank = std::pair<std::string, std::uint64_t>;

/// Every live document of the committed segments of `index`, sorted.
inline std::vector<TitleRank> full_scan(const Index& index) {
  std::vector<TitleRank> out;
  auto metas = index.searchable_segment_metas();
  EXPECT_TRUE(metas.has_value()) << metas.error().to_string();
  if (!metas) return out;
  for (const SegmentMeta& meta : *metas) {
    auto reader = SegmentReader::open(index.segment_for_meta(meta));
    EXPECT_TRUE(reader.has_value()) << reader.error().to_string();
    if (!reader) continue;
    auto store = reader->store_reader(1);
    EXPECT_TRUE(store.has_value());
    if (!store) continue;
    DocIdsAlive alive = reader->doc_ids_alive();
    for (auto doc = alive.next(); doc; doc = alive.next()) {
      auto stored = store->get(*doc);
      EXPECT_TRUE(stored.has_value());
      if (!stored) continue;
      const OwnedValue* title = stored->get_first(kTitle);
      const OwnedValue* rank = stored->get_first(kRank);
      out.emplace_back(title != nullptr && title->get_if<std::string>() ? *title->get_if<std::string>() : "",
                       rank != nullptr && rank->get_if<std::uint64_t>() ? *rank->get_if<std::uint64_t>() : 0);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace sarvik::testing
