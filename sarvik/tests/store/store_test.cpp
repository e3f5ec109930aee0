// The document store writer and reader: round trips in every mode, the flush
// rule, stacking, the block cache, raw iteration and damaged blocks.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

#include "sarvik/common/bitset.hpp"
#include "sarvik/schema/document/codec.hpp"
#include "sarvik/schema/schema.hpp"
#include "sarvik/store/footer.hpp"
#include "directory/directory_test_util.hpp"
#include "sarvik/directory/managed_directory.hpp"
#include "store_test_util.hpp"

namespace sarvik {
namespace {

using testing::Bytes;

struct Mode {
  Compressor compressor;
  bool thread;
};
constexpr Mode kModes[] = {{Compressor::Lz4, false}, {Compressor::Lz4, true}, {Compressor::None, false},
                           {Compressor::None, true}};

std::string mode_name(const Mode& m) {
  return std::string(compressor_name(m.compressor)) + (m.thread ? " on a thread" : " in place");
}

// Runs once per entry of kModes. The schema has two stored fields and a third, FULL_TEXT field
// that no document sets. Each body is (i % 50) * 7 copies of one letter, so lengths run from 0 to
// 343 bytes. With blocks of 1024 bytes the test expects more than 8 checkpoints.
TEST(StoreWriterReader, DocumentsRoundTripInEveryMode) {
  SchemaBuilder builder;
  const Field title = builder.add_field(FieldEntry("title", FieldType::str(STORE_VALUE)));
  const Field body = builder.add_field(FieldEntry("body", FieldType::str(STORE_VALUE)));
  builder.add_field(FieldEntry("hidden", FieldType::str(FULL_TEXT)));
  const Schema schema = std::move(builder).build();
  std::vector<SarvikDocument> docs;
  for (int i = 0; i < 300; ++i) {
    SarvikDocument doc;
    doc.push_value(title, OwnedValue::from("note " + std::to_string(i)));
    // For i = 51 the body is 7 bytes, since 51 % 50 = 1, and the letter is 'a' + 25 = 'z'.
    doc.push_value(body, OwnedValue::from(std::string(static_cast<std::size_t>(i % 50) * 7, 'a' + i % 26)));
    docs.push_back(std::move(doc));
  }
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode_name(mode));
    // The state is held by shared pointer so the test can still read the written bytes and the
    // writer's thread name once the writer and its sink are gone.
    auto state = std::make_shared<testing::SinkState>();
    StoreWriter writer = testing::make_writer(state, mode.compressor, 1024, mode.thread);
    for (const auto& doc : docs) ASSERT_TRUE(writer.store(doc, schema).has_value());
    ASSERT_TRUE(std::move(writer).close().has_value());
    // In thread mode the sink records the name of the thread that called write, and it must be the
    // compressor thread's name.
    if (mode.thread) {
      EXPECT_EQ(state->writer_thread, kDocStoreCompressorThreadName);
    }

    // A cache of 10 blocks.
    auto reader = testing::open_store(state->bytes(), 10);
    EXPECT_EQ(reader.decompressor().compressor(), mode.compressor);
    EXPECT_GT(testing::checkpoints_of(reader).size(), 8u);
    // get decodes each document and must give back the one stored, field for field.
    for (DocId d = 0; d < docs.size(); ++d) {
      auto got = reader.get(d);
      ASSERT_TRUE(got.has_value()) << d << ": " << got.error().to_string();
      EXPECT_EQ(*got, docs[d]) << d;
    }
    // 300 is one past the last document id.
    EXPECT_EQ(reader.get(300).error().to_string(), "An invalid argument was passed: 'Failed to lookup Doc #300.'");
    // Raw iteration must yield exactly 300 items, each equal to the bytes looked up by id, and
    // then end.
    auto it = reader.iter_raw();
    for (DocId d = 0; d < docs.size(); ++d) {
      auto bytes = it.next();
      ASSERT_TRUE(bytes.has_value() && bytes->has_value()) << d;
      EXPECT_EQ(testing::as_bytes(**bytes), testing::as_bytes(*reader.get_document_bytes(d)));
    }
    EXPECT_FALSE(it.next().has_value());
  }
}

// Writes through a managed directory over an mmap directory in a temporary folder, once per
// threading choice, each into its own file name.
TEST(StoreWriterReader, ThroughTheManagedDirectory) {
  sarvik::testing::TempDir tmp;
  auto dir = ManagedDirectory::wrap(std::make_unique<MmapDirectory>(sarvik::testing::open_mmap(tmp)));
  ASSERT_TRUE(dir.has_value());
  const auto docs = testing::numbered_docs(500, 60);
  for (bool thread : {false, true}) {
    const std::string name = thread ? "a.store" : "b.store";
    auto file = dir->open_write(name);
    ASSERT_TRUE(file.has_value());
    auto writer = StoreWriter::create(std::make_unique<WritePtr>(std::move(*file)), Compressor::Lz4, 16384, thread);
    ASSERT_TRUE(writer.has_value());
    for (const Bytes& d : docs) ASSERT_TRUE(writer->store_bytes(d).has_value());
    ASSERT_TRUE(std::move(*writer).close().has_value());
    auto body = dir->open_read(name);
    ASSERT_TRUE(body.has_value());
    auto reader = StoreReader::open(*body, 100);
    ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
    // Checks every 7th document: 0, 7, ..., 497.
    for (DocId d = 0; d < docs.size(); d += 7) EXPECT_EQ(testing::as_bytes(*reader->get_document_bytes(d)), docs[d]);
  }
}

// The value wraps "x" in kMaxNestingDepth + 1 arrays, since the loop runs from 0 through
// kMaxNestingDepth, and the test expects store to reject it. The following good document must
// become doc 1 and get(2) must fail. This shows the rejected document added neither bytes nor a
// count to the open block.
TEST(StoreWriterReader, AFailedEncodingLeavesTheBlockAsItWas) {
  SchemaBuilder builder;
  const Field f = builder.add_field(FieldEntry("f", FieldType::str(STORE_VALUE)));
  const Schema schema = std::move(builder).build();
  OwnedValue deep = OwnedValue::from("x");
  for (std::size_t i = 0; i <= kMaxNestingDepth; ++i) deep = OwnedValue::from_array({std::move(deep)});
  auto state = std::make_shared<testing::SinkState>();
  StoreWriter writer = testing::make_writer(state, Compressor::None, 16384, false);
  SarvikDocument good;
  good.push_value(f, OwnedValue::from("kept"));
  SarvikDocument bad;
  bad.push_value(f, std::move(deep));
  ASSERT_TRUE(writer.store(good, schema).has_value());
  EXPECT_FALSE(writer.store(bad, schema).has_value());
  ASSERT_TRUE(writer.store(good, schema).has_value());
  ASSERT_TRUE(std::move(writer).close().has_value());
  auto reader = testing::open_store(state->bytes());
  EXPECT_EQ(*reader.get(0), good);
  EXPECT_EQ(*reader.get(1), good);
  EXPECT_FALSE(reader.get(2).has_value());
}

TEST(StoreWriterReader, FlushRuleCountsEightBytesPerDocument) {
  // 16 x 1,000 + 16 x 8 = 16,128 fits 16,384; the 17th document crosses it.
  const auto docs = testing::numbered_docs(40, 1000);
  // The block is flushed after the document that crosses the limit, so the first block holds 17
  // documents. The second ends at 34 = 2 x 17, and the remaining 6 end at 40.
  auto reader = testing::open_store(testing::write_store(docs, Compressor::Lz4, 16384));
  const auto checkpoints = testing::checkpoints_of(reader);
  ASSERT_EQ(checkpoints.size(), 3u);
  EXPECT_EQ(checkpoints[0].doc_end, 17u);
  EXPECT_EQ(checkpoints[1].doc_end, 34u);
  EXPECT_EQ(checkpoints[2].doc_end, 40u);
  // A document larger than the block size is a block of its own.
  auto big = testing::open_store(testing::write_store(testing::numbered_docs(3, 5000), Compressor::None, 100));
  // Each 5000-byte document alone crosses the 100-byte limit, so each flushes its own block.
  EXPECT_EQ(testing::checkpoints_of(big).size(), 3u);
}

TEST(StoreWriterReader, StackingAppendsBlocksWithShiftedCheckpoints) {
  const auto first_docs = testing::numbered_docs(5, 10);
  auto tail_docs = testing::numbered_docs(15, 23);
  tail_docs.erase(tail_docs.begin(), tail_docs.begin() + 5);  // 10 documents of their own
  // 10 documents of 23 bytes in blocks of 4, 4 and 2 (4 x 31 > 100).
  const Bytes tail_store = testing::write_store(tail_docs, Compressor::Lz4, 100);
  const StoreReader tail = testing::open_store(tail_store);
  ASSERT_EQ(testing::checkpoints_of(tail).size(), 3u);

  for (bool thread : {false, true}) {
    SCOPED_TRACE(thread);
    auto state = std::make_shared<testing::SinkState>();
    // With 1000-byte blocks the five 10-byte documents are still in the open block when stack is
    // called. Checkpoint 0, docs [0, 5), shows that stack flushes that block before appending.
    StoreWriter writer = testing::make_writer(state, Compressor::Lz4, 1000, thread);
    for (const Bytes& d : first_docs) ASSERT_TRUE(writer.store_bytes(d).has_value());
    ASSERT_TRUE(writer.stack(tail).has_value());
    ASSERT_TRUE(writer.store_bytes(Bytes{0x42}).has_value());
    ASSERT_TRUE(std::move(writer).close().has_value());

    auto reader = testing::open_store(state->bytes());
    const auto checkpoints = testing::checkpoints_of(reader);
    // The expected checkpoints are [0, 5) for the first documents and [5, 9), [9, 13), [13, 15)
    // for the three stacked blocks. The last, [15, 16), holds the one-byte document stored after
    // stacking.
    ASSERT_EQ(checkpoints.size(), 5u);
    EXPECT_EQ(checkpoints[0].doc_start, 0u);
    EXPECT_EQ(checkpoints[0].doc_end, 5u);
    EXPECT_EQ(checkpoints[1].doc_start, 5u);
    EXPECT_EQ(checkpoints[3].doc_end, 15u);
    EXPECT_EQ(checkpoints[4].doc_end, 16u);
    EXPECT_EQ(checkpoints[0].byte_start, 0u);
    // follows must hold for each neighbour pair, so the stacked doc and byte ranges were shifted
    // to continue from the block before.
    for (std::size_t i = 1; i < checkpoints.size(); ++i) EXPECT_TRUE(checkpoints[i].follows(checkpoints[i - 1]));
    // The stacked blocks are the other store's bytes, unchanged.
    const auto own = testing::checkpoints_of(tail);
    // An equal byte length for the first stacked block shows it was copied rather than
    // recompressed.
    EXPECT_EQ(checkpoints[1].byte_end - checkpoints[1].byte_start, own[0].byte_end - own[0].byte_start);
    for (DocId d = 0; d < 16; ++d) {
      const Bytes want = d < 5 ? first_docs[d] : d < 15 ? tail_docs[d - 5] : Bytes{0x42};
      EXPECT_EQ(testing::as_bytes(*reader.get_document_bytes(d)), want) << d;
    }
  }
}

TEST(StoreWriterReader, StackingRefusesAStoreWhoseCheckpointsDoNotCoverItsData) {
  Bytes store = testing::write_store(testing::numbered_docs(3, 10), Compressor::None, 20);
  // One stray byte at the end of the data area, the footer's offset moved past it.
  const std::size_t footer_at = store.size() - DocStoreFooter::SIZE_IN_BYTES;
  // The footer's 8-byte offset at byte 4 is where the skip index starts, which is also the end of
  // the data area.
  std::uint64_t offset;
  std::memcpy(&offset, store.data() + footer_at + 4, 8);
  // Inserting the byte there grows the data area by one and moves the footer one byte later.
  store.insert(store.begin() + static_cast<std::ptrdiff_t>(offset), 0x00);
  ++offset;
  // The + 1 is needed because the footer now starts one byte after footer_at.
  std::memcpy(store.data() + footer_at + 1 + 4, &offset, 8);
  const StoreReader damaged = testing::open_store(store);
  for (bool thread : {false, true}) {
    auto state = std::make_shared<testing::SinkState>();
    StoreWriter writer = testing::make_writer(state, Compressor::None, 20, thread);
    auto stacked = writer.stack(damaged);
    // On the threaded writer the error may only surface from close, so close is called when stack
    // itself returned success.
    if (thread && stacked) stacked = std::move(writer).close();
    ASSERT_FALSE(stacked.has_value());
    EXPECT_EQ(stacked.error().kind(), common::IoErrorKind::InvalidData);
    EXPECT_NE(stacked.error().to_string().find("doc store to stack is corrupted"), std::string::npos);
  }
}

TEST(StoreWriterReader, StackingRefusesAStoreOfAnotherCompressor) {
  const StoreReader plain = testing::open_store(testing::write_store({{0xAA}}, Compressor::None, 100));
  auto state = std::make_shared<testing::SinkState>();
  StoreWriter writer = testing::make_writer(state, Compressor::Lz4, 100, false);
  auto stacked = writer.stack(plain);
  ASSERT_FALSE(stacked.has_value());
  EXPECT_EQ(stacked.error().to_string(), "cannot stack a doc store compressed with none into one compressed with lz4");
}

TEST(StoreReaderCache, HitsAndMisses) {
  // Two blocks of 4 documents each.
  const Bytes store = testing::write_store(testing::numbered_docs(8, 40), Compressor::Lz4, 150);
  struct Case {
    std::size_t cache_blocks;
    // CacheStats lists hits first, then misses.
    CacheStats expected;
  };
  // Reads: 0, 4, 1, 5, 2, 6 (alternating blocks).
  for (const Case c : {Case{0, {0, 6}}, Case{1, {0, 6}}, Case{2, {4, 2}}}) {
    SCOPED_TRACE(c.cache_blocks);
    const StoreReader reader = testing::open_store(store, c.cache_blocks);
    ASSERT_EQ(testing::checkpoints_of(reader).size(), 2u);
    for (DocId d : {0u, 4u, 1u, 5u, 2u, 6u}) ASSERT_TRUE(reader.get_document_bytes(d).has_value());
    EXPECT_EQ(reader.cache_stats(), c.expected);
  }
  // A cache size far past the store's blocks allocates nothing up front.
  const StoreReader roomy = testing::open_store(store, std::size_t{1} << 40);
  ASSERT_TRUE(roomy.get_document_bytes(7).has_value());
  EXPECT_EQ(roomy.cache_stats(), (CacheStats{0, 1}));
  // Copies share the cache and its counters.
  const StoreReader reader = testing::open_store(store, 5);
  const StoreReader copy = reader;  // NOLINT(performance-unnecessary-copy-initialization)
  ASSERT_TRUE(reader.get_document_bytes(0).has_value());
  ASSERT_TRUE(copy.get_document_bytes(1).has_value());
  EXPECT_EQ(copy.cache_stats(), (CacheStats{1, 1}));
}

TEST(StoreReaderCache, ConcurrentReadersSeeTheRightDocuments) {
  const auto docs = testing::numbered_docs(2000, 37);
  // Four threads make 2000 random reads each with their own seed, against a cache of only 4
  // blocks, so blocks are evicted while other threads read.
  const StoreReader reader = testing::open_store(testing::write_store(docs, Compressor::Lz4, 2048), 4);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (unsigned t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      for (int i = 0; i < 2000; ++i) {
        const DocId d = rng() % docs.size();
        auto bytes = reader.get_document_bytes(d);
        if (!bytes || testing::as_bytes(*bytes) != docs[d]) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  const CacheStats stats = reader.cache_stats();
  // 4 x 2000 = 8000: every read is counted exactly once as a hit or a miss.
  EXPECT_EQ(stats.cache_hits + stats.cache_misses, 8000u);
}

TEST(StoreReaderIterRaw, SkipsDeletedDocumentsAndReadsEachBlockOnce) {
  // Three blocks of 4 documents.
  const auto docs = testing::numbered_docs(12, 40);
  const StoreReader reader = testing::open_store(testing::write_store(docs, Compressor::Lz4, 150));
  ASSERT_EQ(testing::checkpoints_of(reader).size(), 3u);
  // All of docs 0 to 11 start alive. Docs 4 to 7 and doc 0 are then removed.
  common::BitSet alive = common::BitSet::with_max_value_and_full(12);
  for (std::uint32_t d = 4; d < 8; ++d) alive.remove(d);  // the middle block
  alive.remove(0);
  common::VecWriter out;
  // The set is serialized and reopened because iter_raw takes a ReadOnlyBitSet.
  ASSERT_TRUE(alive.serialize(out).has_value());
  const auto alive_set = *common::ReadOnlyBitSet::open(common::OwnedBytes(out.take()));

  std::vector<Bytes> got;
  auto it = reader.iter_raw(&alive_set);
  while (auto bytes = it.next()) {
    ASSERT_TRUE(bytes->has_value()) << bytes->error().to_string();
    got.push_back(testing::as_bytes(**bytes));
  }
  const std::vector<Bytes> want = {docs[1], docs[2], docs[3], docs[8], docs[9], docs[10], docs[11]};
  EXPECT_EQ(got, want);
  // Every block was read once, the deleted one too.
  EXPECT_EQ(reader.cache_stats(), (CacheStats{0, 3}));
}

// A store of one uncompressed block whose bytes the test rewrites.
Bytes one_block_store(const Bytes& block) {
  // The block is stored uncompressed: footer byte 12 stays 0, the id the format tests write for
  // none.
  Bytes store = block;
  // Skip index: 1 layer of one checkpoint, docs [0, 2), bytes [0, block size).
  const Bytes skip = {0x81, 0x85, 0x81, 0x80, 0x80, 0x82, static_cast<std::uint8_t>(0x80 | block.size())};
  store.insert(store.end(), skip.begin(), skip.end());
  Bytes footer(DocStoreFooter::SIZE_IN_BYTES, 0);
  footer[0] = 1;
  // Only the low byte of the skip index offset is set. It equals the block size, since the skip
  // index follows the block directly.
  footer[4] = static_cast<std::uint8_t>(block.size());
  store.insert(store.end(), footer.begin(), footer.end());
  return store;
}

TEST(StoreReaderDamage, BlockOffsetsAndCountsAreChecked) {
  // Documents "A" and "BC", offsets 0 and 1, count 2.
  const Bytes good = {0x41, 0x42, 0x43, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
  ASSERT_EQ(testing::as_bytes(*testing::open_store(one_block_store(good)).get_document_bytes(1)), (Bytes{0x42, 0x43}));

  struct Case {
    const char* name;
    Bytes block;
    DocId doc;
    SarvikError::Kind kind;
  };
  // An offset of 9 points past the 3 data bytes, into the offsets.
  Bytes offset_past = good;
  offset_past[7] = 9;  // the second document starts inside the offsets
  Bytes backwards = good;
  // A first offset of 2 against a second of 1 makes the first document end before it starts.
  backwards[3] = 2;  // the first document ends before it starts
  Bytes count_one = good;
  count_one[11] = 1;  // a block of 1 asked for its second document
  Bytes count_zero = good;
  count_zero[11] = 0;
  // Setting the count's top byte makes the count 0x40000002, so the offsets would need far more
  // bytes than the block has.
  Bytes huge_count = good;
  huge_count[14] = 0x40;
  // Each case pairs a damaged block with the document id to read and the error kind that read must
  // give. A 2-byte block cannot even hold its u32 count.
  const Case cases[] = {
      {"offset inside the offsets", offset_past, 1, SarvikError::Kind::DataCorruption},
      {"offsets going backwards", backwards, 0, SarvikError::Kind::DataCorruption},
      {"position equal to the count", count_one, 1, SarvikError::Kind::IoError},
      {"position past the count", count_zero, 1, SarvikError::Kind::InternalError},
      {"offsets longer than the block", huge_count, 1, SarvikError::Kind::DataCorruption},
      {"block shorter than its count", Bytes{0x41, 0x42}, 0, SarvikError::Kind::DataCorruption},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StoreReader reader = testing::open_store(one_block_store(c.block));
    auto bytes = reader.get_document_bytes(c.doc);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().kind(), c.kind) << bytes.error().to_string();
    // Iteration reports the same damage instead of reading past the block.
    auto it = reader.iter_raw();
    bool failed = false;
    while (auto item = it.next()) failed |= !item->has_value();
    EXPECT_TRUE(failed);
  }
  // block_read_index reads a position straight from block bytes. Past the count it fails as an
  // internal error, and at the count it fails as an I/O error.
  EXPECT_EQ(block_read_index(count_zero, 1).error().to_string(),
            "Internal error: 'Attempted to read doc from wrong block'");
  EXPECT_EQ(block_read_index(count_one, 1).error().to_string(), "An IO error occurred: 'failed to fill whole buffer'");
}

TEST(StoreReaderDamage, UnreadableBlocksAndDocuments) {
  // An LZ4 store whose first block announces one byte more than it decodes to.
  Bytes store = testing::write_store({{0xAA}, {0xBB, 0xCC}}, Compressor::Lz4, 1);
  // Byte 0 is the low byte of the first block's 4-byte length prefix, 9 in a good store, so the
  // block decodes to one byte less than announced.
  store[0] = 10;
  const StoreReader reader = testing::open_store(store);
  auto bytes = reader.get_document_bytes(0);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().to_string(),
            "An IO error occurred: 'doc store block not completely decompressed, data corruption'");
  auto it = reader.iter_raw();
  auto first = it.next();
  ASSERT_TRUE(first.has_value());
  // Iteration reports the same damage with its own message and then goes on to the next block's
  // document.
  EXPECT_EQ(first->error().to_string(), "An IO error occurred: 'error when reading block in doc store'");
  EXPECT_EQ(testing::as_bytes(**it.next()), (Bytes{0xBB, 0xCC}));

  // Document bytes that are not a codec document.
  const StoreReader raw = testing::open_store(testing::write_store({{0x05}}, Compressor::None, 100));
  auto document = raw.get(0);
  ASSERT_FALSE(document.has_value());
  EXPECT_EQ(document.error().kind(), SarvikError::Kind::DeserializeError);
  EXPECT_NE(document.error().to_string().find("Reach end of buffer while reading VInt"), std::string::npos)
      << document.error().to_string();
}

}  // namespace
}  // namespace sarvik
