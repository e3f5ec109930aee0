/*
 * Checks the searcher against in-memory and written segments: statistics summed over segments,
 * hits labelled by segment ordinal, and document fetches. It also pins the executor's `map`. A
 * single-thread executor stops at the first error. A pool returns results in input order and runs
 * them on threads named from the given prefix. The corpus-wide statistics are computed once with
 * no executor and once with a two-thread pool, and must agree.
 */
#include "sarvik/reader/searcher.hpp"

#include <gtest/gtest.h>

#include <set>

#include "../indexer/segment_test_util.hpp"
#include "../query/memory_segment.hpp"
#include "sarvik/core/named_thread.hpp"
#include "sarvik/query/boolean/boolean_query.hpp"
#include "sarvik/query/term/term_query.hpp"

namespace sarvik {
namespace {

using testing::body_term;
using testing::corpus;
using testing::MemorySegment;

TEST(Searcher, EmptySearcherGivesNothing) {
  // No segments at all: every statistic and every search must come back empty or zero, not as an
  // error.
  const Searcher searcher(testing::text_schema(IndexRecordOption::WithFreqs), {});
  auto top = TopDocs::with_limit(10);
  ASSERT_TRUE(top);
  auto hits = searcher.search(TermQuery(body_term("a"), IndexRecordOption::WithFreqs), *top);
  ASSERT_TRUE(hits);
  EXPECT_TRUE(hits->empty());
  EXPECT_EQ(*searcher.doc_freq(body_term("a")), 0u);
  // Counting goes through the same searcher, so it gives zero as well.
  EXPECT_EQ(*TermQuery(body_term("a"), IndexRecordOption::WithFreqs).count(searcher), 0u);
}

TEST(Searcher, StatisticsCoverEverySegmentAndHitsCarryTheirOrdinal) {
  // Segments 0, 1 and 2 hold 2, 3 and 1 documents: six in all.
  std::vector<std::shared_ptr<const SegmentView>> segments{
      std::make_shared<MemorySegment>(corpus({"a b", "c"})), std::make_shared<MemorySegment>(corpus({"c d", "a", "e"})),
      std::make_shared<MemorySegment>(corpus({"b"}))};
  // The same checks run once without an executor and once with a two-thread pool.
  for (bool pool : {false, true}) {
    std::shared_ptr<const Executor> executor;
    if (pool) {
      auto made = Executor::multi_thread(2, "sarvik-search-");
      ASSERT_TRUE(made);
      executor = std::make_shared<const Executor>(std::move(*made));
    }
    const Searcher searcher(testing::text_schema(IndexRecordOption::WithFreqs), segments, {}, executor);
    // "a" occurs in "a b" (segment 0) and in "a" (segment 1), giving 2.
    EXPECT_EQ(*searcher.doc_freq(body_term("a")), 2u);
    EXPECT_EQ(*searcher.doc_freq(body_term("zz")), 0u);
    // The same text under field 1 matches nothing, because the corpus puts its text in the body
    // field only.
    EXPECT_EQ(*searcher.doc_freq(Term::from_field_text(Field::from_field_id(1), "a")), 0u);
    EXPECT_EQ(*searcher.total_num_docs(), 6u);
    // Body tokens are 2 + 1 + 2 + 1 + 1 + 1 = 8 across the six documents.
    EXPECT_EQ(*searcher.total_num_tokens(testing::kBody), 8u);

    auto top = TopDocs::with_limit(10);
    auto hits = searcher.search(TermQuery(body_term("a"), IndexRecordOption::WithFreqs), *top);
    ASSERT_TRUE(hits);
    std::set<DocAddress> addresses;
    for (const auto& [score, address] : *hits) addresses.insert(address);
    // Each address pairs the segment ordinal with the document id inside that segment.
    EXPECT_EQ(addresses, (std::set<DocAddress>{{0, 0}, {1, 1}}));
    // "a" alone in a one-token document beats "a b".
    EXPECT_EQ((*hits)[0].second, (DocAddress{1, 1}));
  }
}

TEST(Executor, SingleThreadStopsAtTheFirstFailure) {
  std::vector<int> seen;
  // Items run in order, and the map returns the first error it meets.
  auto result = Executor::single_thread().map<int>(
      [&](int x) -> Result<int> {
        seen.push_back(x);
        if (x == 2) return std::unexpected(SarvikError::internal_error("two"));
        return x * 10;
      },
      std::vector<int>{1, 2, 3});
  ASSERT_FALSE(result);
  EXPECT_EQ(*result.error().text(), "two");
  // Item 3 is never run after item 2 fails.
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));

  // Three pool threads, named from the prefix with an index appended.
  auto pool = Executor::multi_thread(3, "sarvik-warm-");
  ASSERT_TRUE(pool);
  std::mutex mutex;
  std::set<std::string> names;
  auto mapped = pool->map<int>(
      [&](int x) -> Result<int> {
        std::lock_guard lock(mutex);
        // Records which thread ran each item; the lock guards the set shared by the pool threads.
        names.insert(current_thread_name());
        return x + 1;
      },
      std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(mapped);
  // Results keep the order of the inputs, whichever thread produced each one.
  EXPECT_EQ(*mapped, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9}));
  for (const auto& name : names) {
    // Empty names are not checked; only names that were set must carry the prefix and an index
    // from 0 to 2.
    if (!name.empty()) {
      EXPECT_TRUE(name == "sarvik-warm-0" || name == "sarvik-warm-1" || name == "sarvik-warm-2") << name;
    }
  }
}

}  // namespace
}  // namespace sarvik

namespace sarvik {
namespace {

TEST(Searcher, OverCommittedSegmentReaders) {
  testing::SegmentFixture fixture;
  // The first segment has two documents and the second three; ranks 1 to 5 follow writing order.
  auto [first, first_stamps] = fixture.write({testing::titled("red fox", 1), testing::titled("blue sky", 2)});
  auto [second, second_stamps] =
      fixture.write({testing::titled("red red fox", 3), testing::titled("green", 4), testing::titled("fox", 5)});
  std::vector<SegmentReader> readers;
  for (const Segment& segment : {first, second}) {
    auto reader = SegmentReader::open(segment);
    ASSERT_TRUE(reader) << reader.error().to_string();
    readers.push_back(std::move(*reader));
  }
  // Segment readers are handed over in this order, so the first segment is ordinal 0 and the
  // second ordinal 1.
  auto searcher = Searcher::from_segment_readers(fixture.index().schema(), std::move(readers), 100);
  ASSERT_TRUE(searcher) << searcher.error().to_string();
  const Term fox = Term::from_field_text(testing::kTitle, "fox");
  // "fox" is in "red fox", "red red fox" and "fox": three documents across both segments.
  EXPECT_EQ(*searcher->doc_freq(fox), 3u);

  std::vector<BooleanQuery::Clause> clauses;
  clauses.emplace_back(Occur::Should, std::make_unique<TermQuery>(fox, IndexRecordOption::WithFreqs));
  clauses.emplace_back(Occur::Should, std::make_unique<TermQuery>(Term::from_field_text(testing::kTitle, "red"),
                                                                  IndexRecordOption::WithFreqs));
  // Two Should clauses: a document matches if it holds either term.
  const BooleanQuery query(std::move(clauses));
  auto top = TopDocs::with_limit(10);
  auto hits = searcher->search(query, *top);
  ASSERT_TRUE(hits) << hits.error().to_string();
  ASSERT_EQ(hits->size(), 3u);
  EXPECT_EQ((*hits)[0].second, (DocAddress{1, 0}));  // "red red fox" holds both, "red" twice
  std::set<DocAddress> rest{(*hits)[1].second, (*hits)[2].second};
  // The other two hits hold only one of the terms, so their relative order is not checked.
  EXPECT_EQ(rest, (std::set<DocAddress>{{0, 0}, {1, 2}}));
  auto doc = searcher->fetch_document(DocAddress{1, 0});
  ASSERT_TRUE(doc) << doc.error().to_string();
  // `count` matches `search` at three documents.
  EXPECT_EQ(*query.count(*searcher), 3u);
}

}  // namespace
}  // namespace sarvik
