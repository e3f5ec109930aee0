#pragma once
// `Stamper`: the shared opstamp source of one index writer and its segment
// updater; opstamps are unique and increase in call order.

#include <atomic>
#include <memory>

#include "sarvik/core/opstamp.hpp"

namespace sarvik {

/// Copies share one counter.
class Stamper {
 public:
  explicit Stamper(Opstamp first) : counter_(std::make_shared<std::atomic<Opstamp>>(first)) {}

  /// The current value, then adds 1 to it.
  Opstamp stamp() const { return counter_->fetch_add(1, std::memory_order_seq_cst); }

 private:
  std::shared_ptr<std::atomic<Opstamp>> counter_;
};

}  // namespace sarvik
