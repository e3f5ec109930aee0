/*
 * IndexReader keeps the current Searcher for an index behind an atomic shared_ptr and replaces it
 * on reload, either on demand or from a directory watch in OnCommit mode. Each new searcher opens
 * every searchable segment under the meta lock and takes a generation id from a shared counter. It
 * registers a SearcherGeneration of segment ids and delete opstamps, and is warmed by the live
 * warmers before it is published. The inventory holds generations only weakly, so a generation
 * stays listed while a searcher built with it is held. After the first warming, a detached thread
 * regularly tells the warmers which generations are still live.
 */
#include "sarvik/reader/index_reader.hpp"

#include <chrono>
#include <utility>

#include "sarvik/core/log.hpp"
#include "sarvik/core/named_thread.hpp"
#include "sarvik/directory/lock.hpp"
#include "sarvik/index/segment.hpp"
#include "sarvik/index/segment_reader.hpp"
#include "sarvik/query/segment_reader_view.hpp"
#include "sarvik/reader/executor.hpp"

namespace sarvik {

// Only a weak reference is kept here, and the returned pointer is what keeps the generation alive.
// Expired entries are dropped on each call.
std::shared_ptr<const SearcherGeneration> SearcherGenerationInventory::track(SearcherGeneration generation) {
  auto strong = std::make_shared<const SearcherGeneration>(std::move(generation));
  std::lock_guard lock(mutex_);
  std::erase_if(items_, [](const auto& weak) { return weak.expired(); });
  items_.push_back(strong);
  return strong;
}

std::vector<std::shared_ptr<const SearcherGeneration>> SearcherGenerationInventory::list() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<const SearcherGeneration>> live;
  // Listing also drops expired entries and returns strong pointers to the live ones.
  std::erase_if(items_, [&](const auto& weak) {
    auto strong = weak.lock();
    if (!strong) return true;
    live.push_back(std::move(strong));
    return false;
  });
  return live;
}

namespace reader_detail {
namespace {

// A searcher and the generation it belongs to, which stays tracked while the
// searcher is held.
struct GenerationSearcher {
  Searcher searcher;
  std::shared_ptr<const SearcherGeneration> generation;
};

}  // namespace

struct WarmingState {
  std::mutex mutex;
  // Defaults to 1 and is replaced by the builder's setting.
  std::size_t num_warming_threads = 1;
  std::vector<std::weak_ptr<Warmer>> warmers;
  bool gc_thread_started = false;
  // Generation ids warmed since the last collection pass that reached the warmers.
  std::set<std::uint64_t> warmed_generation_ids;
  std::shared_ptr<SearcherGenerationInventory> inventory;

  // The warmers still alive; the dead ones are forgotten. Caller holds `mutex`.
  std::vector<std::shared_ptr<Warmer>> pruned_warmers() {
    std::vector<std::shared_ptr<Warmer>> live;
    for (const auto& weak : warmers) {
      if (auto strong = weak.lock()) live.push_back(std::move(strong));
    }
    warmers.assign(live.begin(), live.end());
    return live;
  }

  // One garbage collection pass. Caller holds `mutex`.
  void collect() {
    auto live = inventory->list();
    std::set<std::uint64_t> live_ids;
    for (const auto& generation : live) live_ids.insert(generation->generation_id);
    bool all_live = true;
    // Example: warmed {3,4} with live {4,5} finds 3 gone, so the warmers collect and the set
    // becomes {4,5}. Warmed {4} with live {4,5} returns without calling the warmers.
    for (std::uint64_t id : warmed_generation_ids) all_live = all_live && live_ids.contains(id);
    if (all_live) return;
    for (const auto& warmer : pruned_warmers()) warmer->garbage_collect(live);
    warmed_generation_ids = std::move(live_ids);
  }
};

namespace {

// The body of "sarvik-warm-gc": a pass every second while the warming state
// lives; the thread ends once it is gone.
void gc_loop(std::weak_ptr<WarmingState> weak) {
  for (;;) {
    // Sleeps before each pass.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Only a weak pointer is held while sleeping, so the state can be destroyed, and the next wake
    // then ends the thread.
    auto state = weak.lock();
    if (!state) return;
    // An exception from a pass is logged and the loop goes on.
    try {
      std::lock_guard lock(state->mutex);
      state->collect();
    } catch (const std::exception& failure) {
      log::emit(log::Level::Error, "sarvik::reader::warming", std::string("Panic in Warmer GC ") + failure.what());
    }
  }
}

Result<void> warm_new_searcher_generation(const std::shared_ptr<WarmingState>& state, const Searcher& searcher,
                                          std::uint64_t generation_id) {
  std::lock_guard lock(state->mutex);
  auto warmers = state->pruned_warmers();
  // With no live warmers, no thread is started and no generation id is recorded.
  if (warmers.empty()) return {};
  if (!state->gc_thread_started) {
    auto thread = spawn_named_thread("sarvik-warm-gc", [weak = std::weak_ptr(state)] { gc_loop(weak); });
    if (!thread) return std::unexpected(SarvikError::system_error("Failed to spawn warmer GC thread"));
    // The thread is detached because it ends on its own once the warming state is gone.
    thread->detach();
    state->gc_thread_started = true;
  }
  state->warmed_generation_ids.insert(generation_id);
  // No more threads than warmers; for example, 4 threads and 2 warmers gives 2.
  const std::size_t n = std::min(state->num_warming_threads, warmers.size());
  std::optional<Executor> executor;
  if (n <= 1) {
    executor.emplace(Executor::single_thread());
  } else {
    auto pool = Executor::multi_thread(n, "sarvik-warm-");
    if (!pool) return std::unexpected(std::move(pool.error()));
    executor.emplace(std::move(*pool));
  }
  // Each live warmer's warm is run on the new searcher, and a failure is returned as the result of
  // this call.
  auto warmed = executor->map<int>(
      [&](const std::shared_ptr<Warmer>& warmer) -> Result<int> {
        if (auto done = warmer->warm(searcher); !done) return std::unexpected(std::move(done.error()));
        return 0;
      },
      std::move(warmers));
  if (!warmed) return std::unexpected(std::move(warmed.error()));
  return {};
}

}  // namespace

struct InnerIndexReader {
  explicit InnerIndexReader(Index index_handle) : index(std::move(index_handle)) {}

  // Defaults to 100 blocks and is replaced by the builder's setting.
  std::size_t doc_store_cache_num_blocks = 100;
  Index index;
  std::shared_ptr<WarmingState> warming_state;
  // Lets searcher() and reload swap and read the current searcher without taking a lock.
  std::atomic<std::shared_ptr<const Searcher>> searcher;
  std::shared_ptr<std::atomic<std::uint64_t>> generation_counter;
  std::shared_ptr<SearcherGenerationInventory> inventory;

  // A new searcher over the committed segments; publishing it is the caller's.
  static Result<std::shared_ptr<const Searcher>> create_searcher(
      const Index& index, std::size_t doc_store_cache_num_blocks, const std::shared_ptr<WarmingState>& warming_state,
      std::atomic<std::uint64_t>& generation_counter, SearcherGenerationInventory& inventory) {
    std::vector<SegmentReader> readers;
    {
      // Held while the segment files are opened, so that garbage collection
      // cannot delete them underneath.
      auto meta_lock = index.directory().acquire_lock(META_LOCK);
      if (!meta_lock) return std::unexpected(SarvikError::lock_failure(std::move(meta_lock.error()), std::nullopt));
      auto metas = index.searchable_segment_metas();
      if (!metas) return std::unexpected(std::move(metas.error()));
      readers.reserve(metas->size());
      for (const SegmentMeta& meta : *metas) {
        auto reader = SegmentReader::open(index.segment_for_meta(meta));
        if (!reader) return std::unexpected(std::move(reader.error()));
        readers.push_back(std::move(*reader));
      }
    }
    // fetch_add returns the earlier value, so the first searcher gets generation 0.
    const std::uint64_t generation_id = generation_counter.fetch_add(1);
    SearcherGeneration generation{generation_id, {}};
    for (const SegmentReader& reader : readers) generation.segments[reader.segment_id()] = reader.delete_opstamp();
    // The strong pointer returned here is stored in the holder below, which keeps the generation
    // tracked.
    auto tracked = inventory.track(std::move(generation));

    std::vector<std::shared_ptr<const SegmentView>> views;
    std::vector<std::shared_ptr<const StoreReader>> stores;
    views.reserve(readers.size());
    stores.reserve(readers.size());
    for (SegmentReader& reader : readers) {
      auto store = reader.store_reader(doc_store_cache_num_blocks);
      if (!store) return std::unexpected(std::move(store.error()));
      stores.push_back(std::make_shared<const StoreReader>(std::move(*store)));
      // The store reader is taken before the reader is moved into its view, so these two steps
      // cannot be swapped.
      views.push_back(std::make_shared<const SegmentReaderView>(std::move(reader)));
    }
    auto holder = std::make_shared<const GenerationSearcher>(
        GenerationSearcher{Searcher(index.schema(), std::move(views), std::move(stores)), std::move(tracked)});
    if (auto warmed = warm_new_searcher_generation(warming_state, holder->searcher, generation_id); !warmed) {
      return std::unexpected(std::move(warmed.error()));
    }
    // The aliasing constructor points at the searcher but shares ownership of the whole holder, so
    // the generation stays tracked while any copy is held.
    return std::shared_ptr<const Searcher>(holder, &holder->searcher);
  }

  Result<void> reload() {
    // A failed build returns the error and leaves the current searcher in place.
    auto fresh = create_searcher(index, doc_store_cache_num_blocks, warming_state, *generation_counter, *inventory);
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    // Searchers already handed out stay valid for their holders after the swap.
    searcher.store(std::move(*fresh));
    return {};
  }
};

}  // namespace reader_detail

Result<IndexReader> IndexReaderBuilder::try_into() const {
  using reader_detail::InnerIndexReader;
  auto inventory = std::make_shared<SearcherGenerationInventory>();
  auto warming_state = std::make_shared<reader_detail::WarmingState>();
  warming_state->num_warming_threads = num_warming_threads_;
  warming_state->warmers = warmers_;
  warming_state->inventory = inventory;
  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);

  // The first searcher is built before any watch is registered, so a failure here returns without
  // one.
  auto first = InnerIndexReader::create_searcher(index_, doc_store_cache_num_blocks_, warming_state, *counter,
                                                 *inventory);
  if (!first) return std::unexpected(std::move(first.error()));

  auto inner = std::make_shared<InnerIndexReader>(index_);
  inner->doc_store_cache_num_blocks = doc_store_cache_num_blocks_;
  inner->warming_state = std::move(warming_state);
  inner->searcher.store(std::move(*first));
  inner->generation_counter = std::move(counter);
  inner->inventory = std::move(inventory);

  WatchHandle watch;
  if (mode_ == ReaderReloadMode::OnCommit) {
    // The callback holds inner by shared_ptr, and reload errors are only logged while the previous
    // searcher stays published.
    auto registered = index_.directory().watch([inner] {
      if (auto reloaded = inner->reload(); !reloaded) {
        log::emit(log::Level::Error, "sarvik::reader",
                  "Error while loading searcher after commit was detected. " + reloaded.error().debug_string());
      }
    });
    if (!registered) return std::unexpected(std::move(registered.error()));
    watch = std::move(*registered);
  }
  return IndexReader(std::move(inner), std::move(watch));
}

// Each call returns the searcher current at that moment, which a later reload does not change.
std::shared_ptr<const Searcher> IndexReader::searcher() const { return inner_->searcher.load(); }

Result<void> IndexReader::reload() const { return inner_->reload(); }

std::vector<std::shared_ptr<const SearcherGeneration>> IndexReader::searcher_generations() const {
  return inner_->inventory->list();
}

// Builds a reader with the builder's default settings.
Result<IndexReader> index_reader(const Index& index) { return IndexReaderBuilder(index).try_into(); }

}  // namespace sarvik
