#pragma once
// `Inventory<T>`: tracks shared objects without owning them. Tracking a value
// gives a shared handle; listing gives a handle on every tracked value that
// some holder still keeps, anywhere in the process. Safe from any thread.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace sarvik {

template <class T>
class Inventory {
 public:
  Inventory() : state_(std::make_shared<State>()) {}

  /// Moves `value` into a new shared record and registers it; the record
  /// leaves the inventory when its last handle is dropped.
  [[nodiscard]] std::shared_ptr<const T> track(T value) const {
    auto handle = std::make_shared<const T>(std::move(value));
    std::lock_guard lock(state_->mutex);
    auto& items = state_->items;
    // Dropped records leave only expired weak references; sweep them when the
    // list has doubled since the last sweep, so tracking stays amortized O(1).
    if (items.size() >= state_->sweep_at) {
      std::erase_if(items, [](const std::weak_ptr<const T>& item) { return item.expired(); });
      state_->sweep_at = std::max<std::size_t>(kMinSweep, items.size() * 2);
    }
    items.push_back(handle);
    return handle;
  }

  /// Handles on every record still held, in order of tracking.
  [[nodiscard]] std::vector<std::shared_ptr<const T>> list() const {
    std::vector<std::shared_ptr<const T>> live;
    std::lock_guard lock(state_->mutex);
    live.reserve(state_->items.size());
    for (const auto& item : state_->items) {
      if (auto held = item.lock()) live.push_back(std::move(held));
    }
    return live;
  }

  /// True when both handles name the same inventory.
  friend bool operator==(const Inventory& a, const Inventory& b) { return a.state_ == b.state_; }

 private:
  static constexpr std::size_t kMinSweep = 64;
  struct State {
    std::mutex mutex;
    std::vector<std::weak_ptr<const T>> items;
    std::size_t sweep_at = kMinSweep;
  };
  // Copies of an inventory share its records.
  std::shared_ptr<State> state_;
};

}  // namespace sarvik
