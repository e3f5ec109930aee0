#include "sarvik/directory/watch_event_router.hpp"

#include <exception>
#include <string>
#include <utility>

#include "sarvik/core/log.hpp"
#include "sarvik/core/named_thread.hpp"

namespace sarvik {

namespace {

constexpr std::string_view kWatchEventRouterLog = "sarvik::directory::watch_event_router";

}  // namespace

WatchHandle WatchCallbackList::subscribe(WatchCallback callback) {
  auto shared = std::make_shared<const WatchCallback>(std::move(callback));
  std::lock_guard lock(mutex_);
  callbacks_.push_back(shared);
  return WatchHandle(std::move(shared));
}

std::size_t WatchCallbackList::len() const {
  std::lock_guard lock(mutex_);
  return callbacks_.size();
}

std::vector<std::shared_ptr<const WatchCallback>> WatchCallbackList::collect_live_callbacks() {
  std::vector<std::shared_ptr<const WatchCallback>> live;
  std::lock_guard lock(mutex_);
  std::size_t i = 0;
  while (i < callbacks_.size()) {
    if (auto callback = callbacks_[i].lock()) {
      live.push_back(std::move(callback));
      ++i;
    } else {
      // Swap-remove: the last entry takes this place and is examined next.
      callbacks_[i] = std::move(callbacks_.back());
      callbacks_.pop_back();
    }
  }
  return live;
}

FutureResult<void> WatchCallbackList::broadcast() {
  auto callbacks = collect_live_callbacks();
  auto [result, sender] = FutureResult<void>::create(kCallbackFailedText);
  if (callbacks.empty()) {
    std::move(sender).send({});
    return std::move(result);
  }
  auto shared_sender = std::make_shared<FutureSender<void>>(std::move(sender));
  auto thread = spawn_named_thread("watch-callbacks", [callbacks = std::move(callbacks), shared_sender]() mutable {
    // A callback that throws ends the run before completion: the sender is
    // dropped unsent and the waiter gets the failure text.
    try {
      // Each reference is let go once its callback has run, so a handle
      // dropped after the broadcast completes really ends the registration.
      for (auto& callback : callbacks) std::exchange(callback, nullptr)->operator()();
    } catch (const std::exception& e) {
      log::emit(log::Level::Error, kWatchEventRouterLog, std::string("Watch callback failed: ") + e.what());
      return;
    } catch (...) {
      log::emit(log::Level::Error, kWatchEventRouterLog, "Watch callback failed.");
      return;
    }
    std::move(*shared_sender).send({});
  });
  if (!thread) {
    log::emit(log::Level::Error, kWatchEventRouterLog,
              "Failed to spawn thread to call watch callbacks. Cause: " + thread.error().debug_string());
    // `shared_sender` goes with the lambda that was never started.
    return std::move(result);
  }
  thread->detach();
  return std::move(result);
}

}  // namespace sarvik
