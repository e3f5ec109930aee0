/*
 * Tests the writer adapters: a counting wrapper that tallies accepted bytes, nests, and can wrap a
 * terminating writer; write_all on a sink that stops accepting; and a buffered writer. The
 * buffered writer holds small writes, passes large ones through, and hands its bytes over on
 * termination or destruction.
 */
#include <gtest/gtest.h>

#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/common/buffered_writer.hpp"
#include "sarvik/common/counting_writer.hpp"
#include "sarvik/common/write.hpp"
#include "test_util.hpp"

namespace sarvik::common {
namespace {

using testing::LimitedWriter;
using testing::unhex;

TEST(CountingWriterTest, CountsAndTakesInnerWriterBack) {
  CountingWriter<VecWriter> w{VecWriter()};
  EXPECT_EQ(w.written_bytes(), 0u);
  ASSERT_TRUE(w.write_all(unhex("01 02 03")));
  ASSERT_TRUE(serialize(std::uint64_t{5}, w));
  // Three raw bytes plus the eight bytes serialize writes for the u64 give 11.
  EXPECT_EQ(w.written_bytes(), 11u);
  auto n = w.write(unhex("09"));
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 1u);
  EXPECT_EQ(w.written_bytes(), 12u);
  ASSERT_TRUE(w.flush());
  // finish consumes the counter and returns the inner writer, which holds all 12 bytes.
  VecWriter inner = std::move(w).finish();
  EXPECT_EQ(inner.bytes().size(), 12u);
}

TEST(CountingWriterTest, NestedLevelsCountTheSameBytes) {
  VecWriter sink;
  CountingWriter<Write*> outer{&sink};
  CountingWriter<CountingWriter<Write*>*> inner{&outer};
  ASSERT_TRUE(serialize(std::string("hello"), inner));
  // Every write passes through both counters to the sink, so each level counts the same six bytes.
  EXPECT_EQ(inner.written_bytes(), 6u);
  EXPECT_EQ(outer.written_bytes(), 6u);
  EXPECT_EQ(sink.bytes().size(), 6u);
}

TEST(CountingWriterTest, CountsOnlyAcceptedBytes) {
  // write: adds what the inner writer accepted.
  CountingWriter<LimitedWriter> w{LimitedWriter(4)};
  auto n = w.write(unhex("01 02 03 04 05 06"));
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 4u);
  EXPECT_EQ(w.written_bytes(), 4u);
  // write_all failing adds nothing, even though the inner writer accepted a prefix.
  CountingWriter<LimitedWriter> v{LimitedWriter(2)};
  auto r = v.write_all(unhex("01 02 03"));
  ASSERT_FALSE(r);
  EXPECT_EQ(v.written_bytes(), 0u);
  // The sink still holds the two-byte prefix it accepted.
  EXPECT_EQ(v.get_ref().data.size(), 2u);
}

TEST(CountingWriterTest, TerminatesTheInnerTerminatingWrite) {
  auto inner = std::make_unique<LimitedWriter>(100);
  LimitedWriter* raw = inner.get();
  CountingWriter<std::unique_ptr<LimitedWriter>> w{std::move(inner)};
  // Wrapping a terminating writer makes the counter a terminating writer too.
  static_assert(std::is_base_of_v<TerminatingWrite, decltype(w)>);
  ASSERT_TRUE(w.write_all(unhex("01")));
  ASSERT_TRUE(w.terminate_ref());
  EXPECT_EQ(raw->flushes, 1);
  EXPECT_EQ(raw->terminations, 1);
  static_assert(!std::is_base_of_v<TerminatingWrite, CountingWriter<VecWriter>>);
}

TEST(WriteTest, WriteAllOfAFullSinkFailsWithWriteZero) {
  LimitedWriter w(2, /*fail_hard=*/false);
  // With fail_hard false, the full sink returns zero instead of an error, and write_all turns that
  // into WriteZero.
  auto r = w.write_all(unhex("01 02 03"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::WriteZero);
  EXPECT_EQ(r.error().to_string(), "failed to write whole buffer");
}

TEST(BufferedWriterTest, BuffersThenTerminates) {
  testing::SinkState state;
  auto w = std::make_unique<BufferedWriter>(8, std::make_unique<testing::ExternalSink>(state));
  ASSERT_TRUE(w->write_all(unhex("01 02 03")));
  EXPECT_TRUE(state.data.empty()) << "small writes stay buffered";
  // Three buffered bytes plus six new ones exceed the capacity of 8, so the old three go to the
  // sink and the new six stay buffered.
  ASSERT_TRUE(w->write_all(unhex("04 05 06 07 08 09")));
  EXPECT_EQ(state.data.size(), 3u);
  // Twenty bytes exceed the buffer, so the six held bytes go out first and then all 20 go
  // directly: 3 + 6 + 20 = 29.
  ASSERT_TRUE(w->write_all(std::vector<std::uint8_t>(20, 1)));
  EXPECT_EQ(state.data.size(), 29u) << "large writes go straight through after the buffer";
  ASSERT_TRUE(w->write_all(unhex("0A")));
  // Terminating writes the last buffered byte, then flushes and terminates the sink.
  ASSERT_TRUE(terminate(std::unique_ptr<TerminatingWrite>(std::move(w))));
  EXPECT_EQ(state.data.size(), 30u);
  EXPECT_EQ(state.terminations, 1);
  EXPECT_GE(state.flushes, 1);
}

TEST(BufferedWriterTest, DroppedUnterminatedStillHandsOverItsBytes) {
  testing::SinkState state;
  {
    BufferedWriter w(8192, std::make_unique<testing::ExternalSink>(state));
    ASSERT_TRUE(w.write_all(unhex("01 02")));
    EXPECT_TRUE(state.data.empty());
  }
  // The buffered bytes reach the sink when the writer is destroyed at the end of the block.
  EXPECT_EQ(state.data, unhex("01 02"));
  EXPECT_EQ(state.terminations, 0) << "dropping does not finish the output";
}

}  // namespace
}  // namespace sarvik::common
