#pragma once
// A bounded multi-producer multi-consumer channel: senders block while it is
// full, it closes when its last sender goes (receivers drain what is queued,
// then see the end), and a send fails once every receiver has gone.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "sarvik/common/panic.hpp"

namespace sarvik::common {

namespace channel_detail {

template <class T>
struct State {
  explicit State(std::size_t cap) : capacity(cap) {}

  std::mutex mutex;
  std::condition_variable not_empty;
  std::condition_variable not_full;
  std::deque<T> queue;
  std::size_t capacity;
  std::size_t senders = 1;
  std::size_t receivers = 1;
};

}  // namespace channel_detail

/// A value that could not be sent because every receiver has gone; the value
/// comes back to the caller.
template <class T>
struct SendError {
  T value;
};

/// Why `try_recv` returned nothing.
enum class TryRecvError {
  /// Nothing queued, but a sender may still send.
  Empty,
  /// Nothing queued and every sender has gone: the channel has ended.
  Disconnected,
};

template <class T>
class Receiver;

/// The sending end. Copies are further senders of the same channel; the
/// channel closes when the last one is destroyed. One object is used by one
/// thread at a time; distinct copies may be used concurrently. A moved-from
/// end may only be destroyed or assigned to.
template <class T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  /// Queues `value`, blocking while `capacity` values are waiting. Fails, giving
  /// the value back, when every receiver has gone (also while blocked).
  [[nodiscard]] std::expected<void, SendError<T>> send(T value) {
    std::unique_lock lock(state_->mutex);
    state_->not_full.wait(lock, [&] {
      return state_->receivers == 0 || state_->queue.size() < state_->capacity;
    });
    if (state_->receivers == 0) return std::unexpected(SendError<T>{std::move(value)});
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->not_empty.notify_one();
    return {};
  }

  /// The number of values waiting.
  [[nodiscard]] std::size_t len() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }
  [[nodiscard]] std::size_t capacity() const { return state_->capacity; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> bounded(std::size_t capacity);
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->not_empty.notify_all();
    state_.reset();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

/// The receiving end. Copies are further receivers of the same channel; each
/// value goes to exactly one of them. When the last one is destroyed the
/// values still queued are dropped and every send fails from then on.
template <class T>
class Receiver {
 public:
  Receiver(const Receiver& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->receivers;
    }
  }
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
  Receiver& operator=(Receiver other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Receiver() { release(); }

  /// The next value in send order, blocking while none is queued; none once
  /// the queue is empty and every sender has gone.
  [[nodiscard]] std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->not_empty.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock);
  }

  /// The next value if one is queued, without blocking.
  [[nodiscard]] std::expected<T, TryRecvError> try_recv() {
    std::unique_lock lock(state_->mutex);
    if (state_->queue.empty()) {
      return std::unexpected(state_->senders == 0 ? TryRecvError::Disconnected : TryRecvError::Empty);
    }
    return *take(lock);
  }

  /// The number of values waiting.
  [[nodiscard]] std::size_t len() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> bounded(std::size_t capacity);
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  // Pops the front value (none when empty) and wakes one blocked sender.
  std::optional<T> take(std::unique_lock<std::mutex>& lock) {
    if (state_->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(state_->queue.front()));
    state_->queue.pop_front();
    lock.unlock();
    state_->not_full.notify_one();
    return value;
  }

  void release() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->receivers == 0) dropped.swap(state_->queue);
    }
    // Blocked senders see that nobody receives any more; the dropped values
    // are destroyed outside the lock.
    state_->not_full.notify_all();
    state_.reset();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

/// A new channel holding at most `capacity` waiting values (at least 1; 0 is
/// a broken invariant).
template <class T>
[[nodiscard]] std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
  check(capacity > 0, "capacity > 0");
  auto state = std::make_shared<channel_detail::State<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace sarvik::common
