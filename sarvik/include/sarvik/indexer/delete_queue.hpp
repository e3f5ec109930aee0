#pragma once
// `DeleteQueue`: the index writer's log of delete operations, read by many
// consumers at their own pace through `DeleteCursor`s. Every cursor sees every
// operation added after it was made. Operations live in immutable blocks
// linked one to the next; a block is made only when a cursor reaches the end
// while operations wait, so an empty queue costs no allocation per step.

#include <cstddef>
#include <memory>
#include <vector>

#include "sarvik/core/opstamp.hpp"
#include "sarvik/indexer/delete_target.hpp"

namespace sarvik {

/// One delete: its opstamp and the documents it targets. The queue only
/// carries the target; delete application runs it.
struct DeleteOperation {
  Opstamp opstamp = 0;
  std::shared_ptr<const DeleteTarget> target;
};

namespace delete_queue_detail {
struct InnerDeleteQueue;
struct Block;
}  // namespace delete_queue_detail

class DeleteCursor;

/// A shared handle on the queue; copies share it. Safe from any thread.
class DeleteQueue {
 public:
  /// Nothing pending, no block yet.
  DeleteQueue();

  /// A cursor after every operation already in a block; operations still
  /// pending are ahead of it.
  [[nodiscard]] DeleteCursor cursor() const;

  /// Appends an operation; opstamps must increase from one call to the next.
  void push(DeleteOperation operation) const;

 private:
  std::shared_ptr<delete_queue_detail::InnerDeleteQueue> inner_;
};

/// A position in the delete queue. Copies are independent cursors at the same
/// place; one cursor is used by one thread at a time.
class DeleteCursor {
 public:
  /// True when the cursor stands on an operation, moving to the next block
  /// first when the current one is used up; false at the end of the queue.
  [[nodiscard]] bool load_block_if_required();
  /// The current operation, or null at the end of the queue.
  [[nodiscard]] const DeleteOperation* get();
  /// Moves past the current operation; does nothing at the end.
  void advance();
  /// Moves to the first operation whose opstamp is at least `target`, or to the end.
  void skip_to(Opstamp target);

 private:
  friend class DeleteQueue;
  DeleteCursor(std::shared_ptr<const delete_queue_detail::Block> block, std::size_t pos)
      : block_(std::move(block)), pos_(pos) {}

  std::shared_ptr<const delete_queue_detail::Block> block_;
  std::size_t pos_;
};

}  // namespace sarvik
