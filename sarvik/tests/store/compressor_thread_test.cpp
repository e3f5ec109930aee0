// The compressor thread: its name, back-pressure of the channel, failures
// surfacing on the next send or on close, a faulting thread, and a writer
// dropped without close.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "store_test_util.hpp"

namespace sarvik {
namespace {

using testing::Bytes;

TEST(CompressorThread, WritesOnANamedThread) {
  auto state = std::make_shared<testing::SinkState>();
  StoreWriter writer = testing::make_writer(state, Compressor::Lz4, 10, true);
  ASSERT_TRUE(writer.store_bytes(Bytes(20, 1)).has_value());
  ASSERT_TRUE(std::move(writer).close().has_value());
  EXPECT_EQ(state->writer_thread, "docstore-compressor-thread");
  EXPECT_EQ(state->writer_os_thread, "docstore-compre");
}

// A sink whose writes wait until the test opens the gate.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return open; });
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
};

class GatedSink final : public common::TerminatingWrite {
 public:
  explicit GatedSink(Gate& gate) : gate_(gate) {}
  common::IoResult<std::size_t> write(common::ByteSpan bytes) override {
    gate_.wait();
    return bytes.size();
  }
  common::IoResult<void> flush() override { return {}; }
  common::IoResult<void> terminate_ref() override { return {}; }

 private:
  Gate& gate_;
};

TEST(CompressorThread, TheWriterBlocksWhileThreeBlocksWait) {
  Gate gate;
  auto writer = StoreWriter::create(std::make_unique<GatedSink>(gate), Compressor::None, 10, true);
  ASSERT_TRUE(writer.has_value());
  std::atomic<int> sent{0};
  std::thread producer([&] {
    // Each document is a block of its own.
    for (int i = 0; i < 6; ++i) {
      ASSERT_TRUE(writer->store_bytes(Bytes(20, static_cast<std::uint8_t>(i))).has_value());
      ++sent;
    }
  });
  // One block is being written (held at the gate) and three wait in the channel.
  for (int i = 0; i < 400 && sent.load() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sent.load(), 4);
  gate.release();
  producer.join();
  EXPECT_EQ(sent.load(), 6);
  EXPECT_TRUE(std::move(*writer).close().has_value());
}

TEST(CompressorThread, AWriteErrorSurfacesOnTheNextSendOrOnClose) {
  for (bool thread : {false, true}) {
    SCOPED_TRACE(thread);
    auto state = std::make_shared<testing::SinkState>();
    // Room for a few blocks only.
    auto writer = StoreWriter::create(std::make_unique<testing::MemorySink>(state, 100), Compressor::None, 10, thread);
    ASSERT_TRUE(writer.has_value());
    std::optional<common::IoError> first_error;
    for (int i = 0; i < 50 && !first_error; ++i) {
      if (auto r = writer->store_bytes(Bytes(30, 7)); !r) first_error = r.error();
    }
    if (!first_error) {
      auto closed = std::move(*writer).close();
      ASSERT_FALSE(closed.has_value());
      first_error = closed.error();
    }
    // The sink's own failure, not "Unidentified error.".
    EXPECT_EQ(first_error->raw_os_error(), 28) << first_error->to_string();
    if (thread) {
      // The thread has been harvested: later operations say so.
      auto again = writer->store_bytes(Bytes(30, 7));
      ASSERT_FALSE(again.has_value());
      EXPECT_EQ(again.error().to_string(), "Thread already joined.");
    }
  }
}

TEST(CompressorThread, AFaultingThreadIsReportedAsPanicked) {
  auto state = std::make_shared<testing::SinkState>();
  auto writer = StoreWriter::create(std::make_unique<testing::MemorySink>(state, SIZE_MAX, true), Compressor::Lz4,
                                    10, true);
  ASSERT_TRUE(writer.has_value());
  std::optional<common::IoError> error;
  for (int i = 0; i < 20 && !error; ++i) {
    if (auto r = writer->store_bytes(Bytes(30, 7)); !r) error = r.error();
  }
  if (!error) error = std::move(*writer).close().error();
  EXPECT_EQ(error->kind(), common::IoErrorKind::Other);
  EXPECT_EQ(error->to_string(), "Compressing thread panicked.");
}

TEST(CompressorThread, AWriterDroppedWithoutCloseStillFinishesTheStoreAndJoinsTheThread) {
  auto state = std::make_shared<testing::SinkState>();
  {
    StoreWriter writer = testing::make_writer(state, Compressor::Lz4, 10, true);
    ASSERT_TRUE(writer.store_bytes(Bytes(20, 1)).has_value());
    ASSERT_TRUE(writer.store_bytes(Bytes(20, 2)).has_value());
  }
  // The thread was joined by the drop, after closing what it received.
  EXPECT_EQ(state->terminations, 1);
  const StoreReader reader = testing::open_store(state->bytes());
  EXPECT_EQ(testing::as_bytes(*reader.get_document_bytes(1)), Bytes(20, 2));
}

}  // namespace
}  // namespace sarvik
