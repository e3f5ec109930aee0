#pragma once
// `IndexReader`: hands out the current `Searcher` of an index and, in
// on-commit mode, replaces it with a fresh one after each commit the
// directory's meta-file watch reports; searchers handed out earlier stay
// valid. Optional warmers prepare every new searcher before it is published.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "sarvik/core/error.hpp"
#include "sarvik/core/opstamp.hpp"
#include "sarvik/directory/watch_event_router.hpp"
#include "sarvik/index/index.hpp"
#include "sarvik/index/segment_id.hpp"
#include "sarvik/reader/searcher.hpp"

namespace sarvik {

/// When the reader reloads: never by itself, or from the directory's watch.
enum class ReaderReloadMode : std::uint8_t { Manual = 0, OnCommit = 1 };

/// The segments one searcher reads (segment id to delete opstamp) and the
/// number of the searcher that read them.
struct SearcherGeneration {
  std::uint64_t generation_id = 0;
  std::map<SegmentId, std::optional<Opstamp>> segments;
};

/// Weak references to every generation some searcher still holds.
class SearcherGenerationInventory {
 public:
  /// Tracks `generation`: it stays listed while the returned handle lives.
  [[nodiscard]] std::shared_ptr<const SearcherGeneration> track(SearcherGeneration generation);
  /// The live generations, in tracking order.
  [[nodiscard]] std::vector<std::shared_ptr<const SearcherGeneration>> list() const;

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::weak_ptr<const SearcherGeneration>> items_;
};

/// Prepares new searchers and drops its state of generations that are gone.
/// Held by the reader only through weak handles: its owner keeps it alive.
class Warmer {
 public:
  virtual ~Warmer() = default;
  /// Called on each new searcher before it is published; a failure drops it.
  [[nodiscard]] virtual Result<void> warm(const Searcher& searcher) = 0;
  /// Called with the live generations when a warmed one has gone.
  virtual void garbage_collect(const std::vector<std::shared_ptr<const SearcherGeneration>>& live) = 0;
};

class IndexReader;

/// The reader's settings; `Index`'s defaults: on commit, no warmer, one
/// warming thread, 100 cached store blocks per segment.
class IndexReaderBuilder {
 public:
  explicit IndexReaderBuilder(Index index) : index_(std::move(index)) {}

  IndexReaderBuilder& reload_policy(ReaderReloadMode mode) {
    mode_ = mode;
    return *this;
  }
  IndexReaderBuilder& warmers(std::vector<std::weak_ptr<Warmer>> warmers) {
    warmers_ = std::move(warmers);
    return *this;
  }
  IndexReaderBuilder& num_warming_threads(std::size_t n) {
    num_warming_threads_ = n;
    return *this;
  }
  IndexReaderBuilder& doc_store_cache_num_blocks(std::size_t n) {
    doc_store_cache_num_blocks_ = n;
    return *this;
  }

  /// The reader with its first searcher (generation 0), or the error of that
  /// searcher, of its warming or of the watch registration.
  [[nodiscard]] Result<IndexReader> try_into() const;

 private:
  Index index_;
  std::vector<std::weak_ptr<Warmer>> warmers_;
  std::size_t num_warming_threads_ = 1;
  std::size_t doc_store_cache_num_blocks_ = 100;
  ReaderReloadMode mode_ = ReaderReloadMode::OnCommit;
};

namespace reader_detail {
struct InnerIndexReader;
}

/// Copies share one reader; the watch registration lives as long as any copy.
class IndexReader {
 public:
  /// The current searcher: one lock-free load; never fails.
  [[nodiscard]] std::shared_ptr<const Searcher> searcher() const;
  /// Builds a searcher over the committed segments and publishes it; on
  /// failure the current one stays.
  [[nodiscard]] Result<void> reload() const;
  /// The live searcher generations.
  [[nodiscard]] std::vector<std::shared_ptr<const SearcherGeneration>> searcher_generations() const;

 private:
  friend class IndexReaderBuilder;
  IndexReader(std::shared_ptr<reader_detail::InnerIndexReader> inner, WatchHandle watch)
      : inner_(std::move(inner)), watch_(std::make_shared<WatchHandle>(std::move(watch))) {}

  std::shared_ptr<reader_detail::InnerIndexReader> inner_;
  std::shared_ptr<WatchHandle> watch_;
};

/// The reader an index hands out: on commit, no warmer, one warming thread,
/// 100 cached store blocks per segment.
[[nodiscard]] Result<IndexReader> index_reader(const Index& index);

}  // namespace sarvik
