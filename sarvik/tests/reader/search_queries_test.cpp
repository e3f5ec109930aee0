// The query kinds of parsed text run end to end: documents written by the
// segment writer, read back by the segment reader, searched through the
// searcher with the search query factory.

#include <gtest/gtest.h>

#include "indexer/segment_test_util.hpp"
#include "sarvik/query/query_parser/query_parser.hpp"
#include "sarvik/query/search_query_factory.hpp"
#include "sarvik/reader/searcher.hpp"

namespace sarvik {
namespace {

using testing::SegmentFixture;
using testing::titled;

class SearchQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    // Rank i + 1 for title i.
    const std::vector<std::string> titles{"foo bar", "foo baz qux", "qux foo", "foo qux bar", "bar foo bam"};
    std::vector<SarvikDocument> docs;
    for (std::size_t i = 0; i < titles.size(); ++i) docs.push_back(titled(titles[i], i + 1));
    auto [segment, opstamps] = fixture_.write(std::move(docs));
    auto reader = SegmentReader::open(segment);
    ASSERT_TRUE(reader) << reader.error().to_string();
    std::vector<SegmentReader> readers;
    readers.push_back(std::move(*reader));
    auto searcher = Searcher::from_segment_readers(fixture_.index().schema(), std::move(readers), 1);
    ASSERT_TRUE(searcher) << searcher.error().to_string();
    searcher_.emplace(std::move(*searcher));
  }

  // The documents (ascending) that the parsed text matches.
  std::vector<DocId> docs(std::string_view text) {
    const QueryParser parser(fixture_.index().schema(), {testing::kTitle}, TokenizerManager::make_default());
    SearchQueryFactory factory;
    auto query = parser.parse_query(text, factory);
    EXPECT_TRUE(query) << text;
    if (!query) return {};
    auto weight = (*query)->weight(ScoringMode::disabled(searcher_->schema(), &*searcher_));
    EXPECT_TRUE(weight) << text << ": " << (weight ? "" : weight.error().to_string());
    if (!weight) return {};
    auto scorer = (*weight)->scorer(searcher_->segment_reader(0), 1.0f);
    EXPECT_TRUE(scorer);
    std::vector<DocId> out;
    for_each_scorer(**scorer, [&](DocId d, Score) { out.push_back(d); });
    return out;
  }

  SegmentFixture fixture_;
  std::optional<Searcher> searcher_;
};

TEST_F(SearchQueries, EachKindMatchesWhatItSays) {
  EXPECT_EQ(docs("\"foo ba\"*"), (std::vector<DocId>{0, 1, 4}));
  EXPECT_EQ(docs("\"qux foo\"*"), (std::vector<DocId>{2}));
  EXPECT_EQ(docs("title:IN [bam baz nothing]"), (std::vector<DocId>{1, 4}));
  EXPECT_EQ(docs("\"foo qux\""), (std::vector<DocId>{3}));
  // The rank is a fast field: its ranges scan the column.
  EXPECT_EQ(docs("rank:[2 TO 4]"), (std::vector<DocId>{1, 2, 3}));
  EXPECT_EQ(docs("rank:{2 TO 4}"), (std::vector<DocId>{2}));
  EXPECT_EQ(docs("rank:>=4"), (std::vector<DocId>{3, 4}));
  EXPECT_EQ(docs("rank:{5 TO *]"), std::vector<DocId>{});
  EXPECT_EQ(docs("rank:[9 TO 1]"), std::vector<DocId>{});
  // Text ranges walk the term dictionary.
  EXPECT_EQ(docs("title:[bar TO baz]"), (std::vector<DocId>{0, 1, 3, 4}));
}

}  // namespace
}  // namespace sarvik
