#pragma once
// `FutureResult`: a one-shot result handed from one thread to another. It is
// created together with its sending end and a failure text; the waiter gets
// what the sender delivers, or `SarvikError::SystemError` with the failure
// text when the sender is dropped without delivering anything.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "sarvik/core/error.hpp"

namespace sarvik {

namespace detail {

template <class T>
struct OneShotState {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<Result<T>> value;
  bool sender_gone = false;
  std::string failure_text;
};

}  // namespace detail

template <class T>
class FutureSender;

/// The receiving end of a one-shot result.
template <class T = void>
class FutureResult {
 public:
  /// A new result and its sending end; `failure_text` is what the waiter
  /// gets (as `SystemError`) when the sender goes without delivering.
  [[nodiscard]] static std::pair<FutureResult, FutureSender<T>> create(std::string failure_text) {
    auto state = std::make_shared<detail::OneShotState<T>>();
    state->failure_text = std::move(failure_text);
    return {FutureResult(state), FutureSender<T>(state)};
  }

  /// Blocks until the sender delivers a result or is dropped without one.
  [[nodiscard]] Result<T> wait() && {
    auto state = std::move(state_);
    std::unique_lock lock(state->mutex);
    state->ready.wait(lock, [&] { return state->value.has_value() || state->sender_gone; });
    if (state->value) return std::move(*state->value);
    return std::unexpected(SarvikError::system_error(state->failure_text));
  }

 private:
  explicit FutureResult(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::OneShotState<T>> state_;
};

/// The sending end of a one-shot result: delivers at most once. Dropping it
/// without delivering completes the result with its failure.
template <class T>
class FutureSender {
 public:
  FutureSender(FutureSender&&) noexcept = default;
  FutureSender& operator=(FutureSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  FutureSender(const FutureSender&) = delete;
  FutureSender& operator=(const FutureSender&) = delete;
  ~FutureSender() { close(); }

  /// Delivers `result` to the waiter.
  void send(Result<T> result) && {
    auto state = std::move(state_);
    if (!state) return;
    {
      std::lock_guard lock(state->mutex);
      state->value.emplace(std::move(result));
    }
    state->ready.notify_all();
  }

 private:
  friend class FutureResult<T>;
  explicit FutureSender(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}

  void close() {
    auto state = std::move(state_);
    if (!state) return;
    {
      std::lock_guard lock(state->mutex);
      state->sender_gone = true;
    }
    state->ready.notify_all();
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

}  // namespace sarvik
