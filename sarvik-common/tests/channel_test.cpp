// The bounded channel: order, back-pressure, closing by the last sender,
// failing sends once every receiver has gone, several consumers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sarvik/common/channel.hpp"

namespace sarvik::common {
namespace {

TEST(ChannelTest, ValuesArriveInOrderAndTheEndFollowsTheLastSender) {
  // Capacity 3 lets the three sends below finish without anything being received.
  auto [tx, rx] = bounded<int>(3);
  ASSERT_TRUE(tx.send(1).has_value());
  {
    // A copied Sender adds a sender; dropping it at the end of the block leaves the channel open
    // because tx remains.
    Sender<int> second = tx;
    ASSERT_TRUE(second.send(2).has_value());
  }
  ASSERT_TRUE(tx.send(3).has_value());
  EXPECT_EQ(rx.len(), 3u);
  {
    // Moving tx into a scoped local destroys the last sender, which closes the channel.
    Sender<int> gone = std::move(tx);
  }
  // Closed, but what was queued is drained first.
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), 3);
  EXPECT_EQ(rx.recv(), std::nullopt);
  // Once closed and drained, recv gives nullopt and try_recv reports Disconnected rather than
  // Empty.
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::Disconnected);
}

TEST(ChannelTest, TryRecvOnAnOpenEmptyChannelIsEmpty) {
  auto [tx, rx] = bounded<int>(1);
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
  ASSERT_TRUE(tx.send(7).has_value());
  EXPECT_EQ(rx.try_recv().value(), 7);
}

TEST(ChannelTest, SendBlocksWhileFullUntilAValueIsTaken) {
  auto [tx, rx] = bounded<int>(2);
  ASSERT_TRUE(tx.send(1).has_value());
  ASSERT_TRUE(tx.send(2).has_value());
  std::atomic<bool> sent{false};
  // The producer owns the only sender, and its third send has to wait because both slots are full.
  std::thread producer([&, tx = std::move(tx)]() mutable {
    ASSERT_TRUE(tx.send(3).has_value());
    sent = true;
  });
  // The 50 ms pause gives the producer time to reach the blocked send; sent still being false
  // shows it did not get past the full channel.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(sent.load());
  EXPECT_EQ(rx.recv(), 1);
  producer.join();
  EXPECT_TRUE(sent.load());
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), 3);
  EXPECT_EQ(rx.recv(), std::nullopt);  // the producer's sender went with its thread
}

TEST(ChannelTest, SendFailsAndGivesTheValueBackOnceEveryReceiverHasGone) {
  auto [tx, rx] = bounded<std::unique_ptr<std::string>>(3);
  ASSERT_TRUE(tx.send(std::make_unique<std::string>("queued")).has_value());
  // Receivers can be copied, and sends keep working while any copy lives.
  Receiver<std::unique_ptr<std::string>> other = rx;
  { auto gone = std::move(rx); }
  // One receiver is left: sends still work.
  ASSERT_TRUE(tx.send(std::make_unique<std::string>("b")).has_value());
  { auto gone = std::move(other); }
  EXPECT_EQ(tx.len(), 0u);  // queued values are dropped with the last receiver
  // With no receiver left, send fails and hands the moved-in value back inside the error.
  auto failed = tx.send(std::make_unique<std::string>("late"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(*failed.error().value, "late");
}

TEST(ChannelTest, ASenderBlockedOnAFullChannelFailsWhenTheReceiverGoes) {
  auto [tx, rx] = bounded<int>(1);
  ASSERT_TRUE(tx.send(1).has_value());
  // The consumer never receives; it drops rx after 30 ms, so the blocked send below can only end
  // by failing.
  std::thread consumer_gone([rx = std::move(rx)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    auto dropped = std::move(rx);
  });
  auto r = tx.send(2);  // blocks until the receiver is dropped
  consumer_gone.join();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().value, 2);
}

TEST(ChannelTest, EachValueGoesToExactlyOneOfSeveralReceivers) {
  auto [tx, rx] = bounded<int>(4);
  constexpr int kValues = 2000;
  std::vector<std::thread> consumers;
  std::vector<std::vector<int>> got(3);
  for (int c = 0; c < 3; ++c) {
    // Each consumer loops on its own copy of rx until recv returns nullopt, which happens only
    // once every sender is gone and the queue is empty.
    consumers.emplace_back([rx_copy = rx, &out = got[c]]() mutable {
      while (auto v = rx_copy.recv()) out.push_back(*v);
    });
  }
  { auto drop_own = std::move(rx); }
  // tx2 is a copy, so the channel stays open until both it and tx are destroyed.
  std::thread second_producer([tx2 = tx]() mutable {
    for (int i = kValues; i < 2 * kValues; ++i) ASSERT_TRUE(tx2.send(i).has_value());
  });
  for (int i = 0; i < kValues; ++i) ASSERT_TRUE(tx.send(i).has_value());
  second_producer.join();
  { auto close = std::move(tx); }
  for (auto& t : consumers) t.join();
  std::vector<int> seen(2 * kValues, 0);
  for (const auto& list : got) {
    // Each consumer sees one producer's values in that producer's order.
    int last_low = -1, last_high = kValues - 1;
    for (int v : list) {
      ++seen[v];
      int& last = v < kValues ? last_low : last_high;
      // Values 0 to 1999 come from tx and 2000 to 3999 from tx2, so within one consumer each
      // producer's values must rise.
      EXPECT_GT(v, last);
      last = v;
    }
  }
  // Every one of the 4000 values reaches exactly one consumer.
  for (int count : seen) EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace sarvik::common
