#pragma once
// Watch callbacks: what `Directory::watch` registers, the handle that keeps a
// registration alive, and the list that runs the live callbacks on a
// broadcast. The list holds weak references only: a callback is called for as
// long as at least one copy of its `WatchHandle` lives.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sarvik/core/future_result.hpp"

namespace sarvik {

/// A callable without argument or result; it may be called from any thread.
using WatchCallback = std::function<void()>;

/// Keeps a registered callback alive; the registration ends when the last
/// copy is dropped. A default handle keeps nothing.
class WatchHandle {
 public:
  WatchHandle() = default;
  explicit WatchHandle(std::shared_ptr<const WatchCallback> callback) : callback_(std::move(callback)) {}

  /// A handle that keeps no callback.
  [[nodiscard]] static WatchHandle empty() { return WatchHandle(); }

 private:
  std::shared_ptr<const WatchCallback> callback_;
};

/// The text a broadcast's waiter receives when a callback failed.
inline constexpr const char* kCallbackFailedText = "One of the callback panicked.";

/// The registered callbacks, in registration order. Safe to use from any thread.
class WatchCallbackList {
 public:
  /// Registers `callback` and returns the handle that keeps it registered.
  [[nodiscard]] WatchHandle subscribe(WatchCallback callback);

  /// Runs every live callback once, in registration order, on a new thread
  /// named "watch-callbacks", and returns the result of that run: success
  /// after the last callback returned, or `SystemError` "One of the callback
  /// panicked." when a callback threw or the thread could not be started.
  /// Dead registrations are pruned first; with no live callback the result
  /// is an immediate success and no thread is started.
  [[nodiscard]] FutureResult<void> broadcast();

  /// The number of registrations held, live or not yet pruned (for tests).
  [[nodiscard]] std::size_t len() const;

 private:
  std::vector<std::shared_ptr<const WatchCallback>> collect_live_callbacks();

  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<const WatchCallback>> callbacks_;
};

}  // namespace sarvik
