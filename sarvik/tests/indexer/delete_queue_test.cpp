#include "sarvik/indexer/delete_queue.hpp"

#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sarvik {
namespace {

DeleteOperation op(Opstamp opstamp) { return DeleteOperation{.opstamp = opstamp, .target = nullptr}; }

/// The opstamps from the cursor's position to the end, moving it there.
std::vector<Opstamp> drain(DeleteCursor& cursor) {
  std::vector<Opstamp> seen;
  while (const DeleteOperation* current = cursor.get()) {
    seen.push_back(current->opstamp);
    cursor.advance();
  }
  return seen;
}

TEST(DeleteQueue, EmptyQueue) {
  const DeleteQueue queue;
  DeleteCursor cursor = queue.cursor();
  EXPECT_FALSE(cursor.load_block_if_required());
  EXPECT_EQ(cursor.get(), nullptr);
  cursor.advance();  // nothing to pass
  cursor.skip_to(1000);
  EXPECT_FALSE(cursor.load_block_if_required());
  // Once something is pushed, the empty cursor sees it.
  queue.push(op(1));
  EXPECT_EQ(drain(cursor), (std::vector<Opstamp>{1}));
}

TEST(DeleteQueue, CursorsSeeWhatComesAfterThem) {
  const DeleteQueue queue;
  DeleteCursor early = queue.cursor();
  queue.push(op(1));
  queue.push(op(2));
  // Pending operations are not in a block yet: a cursor made now still sees them.
  DeleteCursor pending = queue.cursor();
  EXPECT_EQ(drain(early), (std::vector<Opstamp>{1, 2}));
  // Now they are in the newest block, so a new cursor starts after them.
  DeleteCursor late = queue.cursor();
  EXPECT_FALSE(late.load_block_if_required());
  queue.push(op(3));
  EXPECT_EQ(drain(pending), (std::vector<Opstamp>{1, 2, 3}));
  EXPECT_EQ(drain(late), (std::vector<Opstamp>{3}));
  EXPECT_EQ(drain(early), (std::vector<Opstamp>{3}));
}

TEST(DeleteQueue, CopiesAreIndependent) {
  const DeleteQueue queue;
  DeleteCursor first = queue.cursor();
  DeleteCursor second = queue.cursor();  // same block, same place
  for (Opstamp o : {1, 2, 3}) queue.push(op(o));
  ASSERT_NE(first.get(), nullptr);
  first.advance();
  DeleteCursor copy = first;
  first.advance();
  EXPECT_EQ(drain(copy), (std::vector<Opstamp>{2, 3}));
  EXPECT_EQ(drain(first), (std::vector<Opstamp>{3}));
  EXPECT_EQ(drain(second), (std::vector<Opstamp>{1, 2, 3}));
}

TEST(DeleteQueue, SkipToStopsOnTheFirstOperationAtOrAfterTheTarget) {
  const DeleteQueue queue;
  DeleteCursor cursor = queue.cursor();
  for (Opstamp o : {2, 4, 4, 7}) queue.push(op(o));
  DeleteCursor copy = cursor;
  cursor.skip_to(4);
  ASSERT_NE(cursor.get(), nullptr);
  EXPECT_EQ(cursor.get()->opstamp, 4u);
  EXPECT_EQ(drain(cursor), (std::vector<Opstamp>{4, 4, 7}));
  copy.skip_to(5);
  EXPECT_EQ(drain(copy), (std::vector<Opstamp>{7}));
  DeleteCursor end = queue.cursor();
  end.skip_to(0);
  EXPECT_EQ(end.get(), nullptr);
}

TEST(DeleteQueue, ManyReadersWhileOneWriterPushes) {
  const DeleteQueue queue;
  constexpr Opstamp kCount = 2000;
  std::vector<DeleteCursor> cursors;
  for (int i = 0; i < 4; ++i) cursors.push_back(queue.cursor());
  std::vector<std::vector<Opstamp>> seen(cursors.size());
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < cursors.size(); ++i) {
    readers.emplace_back([&, i] {
      while (seen[i].size() < kCount) {
        if (const DeleteOperation* current = cursors[i].get()) {
          seen[i].push_back(current->opstamp);
          cursors[i].advance();
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  for (Opstamp o = 0; o < kCount; ++o) queue.push(op(o));
  for (auto& reader : readers) reader.join();
  std::vector<Opstamp> all(kCount);
  for (Opstamp o = 0; o < kCount; ++o) all[o] = o;
  for (const auto& s : seen) EXPECT_EQ(s, all);
}

TEST(DeleteQueue, ACursorWalksALongChainOfBlocks) {
  const DeleteQueue queue;
  std::optional<DeleteCursor> behind = queue.cursor();
  DeleteCursor ahead = queue.cursor();
  // One block per operation: the leading cursor flushes each one on its own.
  constexpr Opstamp kBlocks = 50'000;
  for (Opstamp o = 0; o < kBlocks; ++o) {
    queue.push(op(o));
    ASSERT_NE(ahead.get(), nullptr);
    ahead.advance();
  }
  behind->skip_to(kBlocks - 1);
  EXPECT_EQ(behind->get()->opstamp, kBlocks - 1);
  behind.reset();  // the only holder of all blocks but the last
  queue.push(op(kBlocks));
  EXPECT_EQ(drain(ahead), (std::vector<Opstamp>{kBlocks}));
}

TEST(DeleteQueue, DroppingTheOldestCursorFreesEveryBlockItHeld) {
  const DeleteQueue queue;
  std::optional<DeleteCursor> behind = queue.cursor();
  DeleteCursor ahead = queue.cursor();
  constexpr Opstamp kBlocks = 200'000;  // far deeper than one stack frame per block allows
  for (Opstamp o = 0; o < kBlocks; ++o) {
    queue.push(op(o));
    ahead.advance();
  }
  behind.reset();  // frees a chain of kBlocks blocks at once
  EXPECT_EQ(ahead.get(), nullptr);
}

}  // namespace
}  // namespace sarvik
