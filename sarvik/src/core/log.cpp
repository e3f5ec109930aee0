#include "sarvik/core/log.hpp"

#include "sarvik/core/named_thread.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace sarvik::log {

namespace {

// Never destroyed: detached threads (watch callbacks, file watchers) may log
// while the process runs its exit handlers.
std::mutex& sink_mutex() {
  static auto& m = *new std::mutex;
  return m;
}

std::shared_ptr<const Sink>& sink_slot() {
  static auto& slot = *new std::shared_ptr<const Sink>;
  return slot;
}

/// Mirrors whether a sink is installed, so `enabled` costs no lock.
std::atomic<bool> g_has_sink{false};

std::shared_ptr<const Sink> current_sink() {
  std::lock_guard lock(sink_mutex());
  return sink_slot();
}

}  // namespace

Sink set_sink(Sink sink) {
  auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  std::shared_ptr<const Sink> previous;
  {
    std::lock_guard lock(sink_mutex());
    previous = std::exchange(sink_slot(), std::move(next));
    g_has_sink.store(sink_slot() != nullptr);
  }
  return previous ? *previous : Sink{};
}

bool enabled() { return g_has_sink.load(std::memory_order_relaxed); }

void emit(Level level, std::string_view target, std::string_view message) {
  if (!enabled()) return;
  // The sink runs outside the mutex, so a sink may itself log or be replaced.
  if (auto sink = current_sink()) (*sink)(Record{level, target, message, current_thread_name()});
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "TRACE";
}

}  // namespace sarvik::log
