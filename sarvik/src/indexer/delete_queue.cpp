#include "sarvik/indexer/delete_queue.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>
#include <variant>

namespace sarvik {

namespace delete_queue_detail {

struct InnerDeleteQueue {
  std::shared_mutex lock;
  std::vector<DeleteOperation> pending;
  /// The newest block; the queue never keeps a block alive.
  std::weak_ptr<const Block> last_block;
};

/// The link to the block after this one: the queue while that block does
/// not exist yet, then the block, for good.
struct NextBlock {
  mutable std::shared_mutex lock;
  mutable std::variant<std::shared_ptr<InnerDeleteQueue>, std::shared_ptr<const Block>> next;
};

struct Block {
  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block();

  std::vector<DeleteOperation> operations;
  NextBlock next;
};

// Freeing the first of a long run of blocks that nothing else holds would
// free each next one from inside the previous one's destructor, one stack
// frame per block; unlink them one at a time instead.
Block::~Block() {
  auto* link = std::get_if<std::shared_ptr<const Block>>(&next.next);
  if (link == nullptr) return;
  std::shared_ptr<const Block> chain = std::move(*link);
  while (chain) {
    std::shared_ptr<const Block> after;
    {
      std::unique_lock lock(chain->next.lock);
      auto* chain_link = std::get_if<std::shared_ptr<const Block>>(&chain->next.next);
      // A block whose link holds the next block is no longer the queue's
      // newest, so no weak reference can revive it: a count of 1 is ours alone.
      if (chain_link == nullptr || chain.use_count() != 1) break;
      after = std::move(*chain_link);
    }
    chain = std::move(after);
  }
}

namespace {

/// A new block holding `operations`, linked to `queue`, remembered as its
/// newest block. Called with the queue's write lock held.
std::shared_ptr<const Block> new_last_block(const std::shared_ptr<InnerDeleteQueue>& queue,
                                            std::vector<DeleteOperation> operations) {
  auto block = std::make_shared<Block>();
  block->operations = std::move(operations);
  block->next.next = queue;
  std::shared_ptr<const Block> shared = std::move(block);
  queue->last_block = shared;
  return shared;
}

/// The block after `block`, making it from the pending operations when the
/// link is still open; null when there is nothing to read yet.
std::shared_ptr<const Block> next_block(const Block& block) {
  {
    std::shared_lock read(block.next.lock);
    if (const auto* known = std::get_if<std::shared_ptr<const Block>>(&block.next.next)) return *known;
  }
  // Lock order: a link's lock before the queue's.
  std::unique_lock write(block.next.lock);
  if (const auto* known = std::get_if<std::shared_ptr<const Block>>(&block.next.next)) return *known;
  const auto& queue = std::get<std::shared_ptr<InnerDeleteQueue>>(block.next.next);
  std::shared_ptr<const Block> made;
  {
    std::unique_lock queue_lock(queue->lock);
    if (queue->pending.empty()) return nullptr;
    made = new_last_block(queue, std::exchange(queue->pending, {}));
  }
  block.next.next = made;
  return made;
}

}  // namespace

}  // namespace delete_queue_detail

using delete_queue_detail::Block;
using delete_queue_detail::InnerDeleteQueue;

DeleteQueue::DeleteQueue() : inner_(std::make_shared<InnerDeleteQueue>()) {}

DeleteCursor DeleteQueue::cursor() const {
  {
    std::shared_lock read(inner_->lock);
    if (auto last = inner_->last_block.lock()) return DeleteCursor(last, last->operations.size());
  }
  std::unique_lock write(inner_->lock);
  if (auto last = inner_->last_block.lock()) return DeleteCursor(last, last->operations.size());
  return DeleteCursor(delete_queue_detail::new_last_block(inner_, {}), 0);
}

void DeleteQueue::push(DeleteOperation operation) const {
  std::unique_lock write(inner_->lock);
  inner_->pending.push_back(std::move(operation));
}

bool DeleteCursor::load_block_if_required() {
  if (pos_ < block_->operations.size()) return true;
  auto next = delete_queue_detail::next_block(*block_);
  if (!next) return false;
  block_ = std::move(next);
  pos_ = 0;
  // A block is never empty once the first one is passed: blocks are made
  // only from pending operations.
  return pos_ < block_->operations.size();
}

const DeleteOperation* DeleteCursor::get() {
  if (!load_block_if_required()) return nullptr;
  return &block_->operations[pos_];
}

void DeleteCursor::advance() {
  if (load_block_if_required()) ++pos_;
}

void DeleteCursor::skip_to(Opstamp target) {
  while (load_block_if_required() && block_->operations[pos_].opstamp < target) ++pos_;
}

}  // namespace sarvik
