/*
 * Tests BM25 scoring of TermQuery. Weight values are compared bit for bit in float, and scores on
 * a three-document fixture are recomputed by hand. Further tests cover the order in which a
 * statistics provider is asked, the explanation tree and error text, and absent terms. They also
 * cover disabled scoring, counts after a delete, segments without field norms, and the error for
 * an unindexed field.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "memory_segment.hpp"
#include "sarvik/query/term/term_query.hpp"
#include "vec_scorer.hpp"

namespace sarvik {
namespace {

using testing::body_term;
using testing::corpus;
using testing::MemorySegment;

// The segment is held through a shared_ptr that the searcher also holds, so a delete made on
// `segment` shows up in searcher counts.
struct Fixture {
  // Lengths 2, 4, 1: seven tokens over three documents.
  std::shared_ptr<MemorySegment> segment =
      std::make_shared<MemorySegment>(corpus({"a b", "a a c d", "c"}));
  SearcherView searcher{testing::text_schema(IndexRecordOption::WithFreqs), {segment}};
};

// Collects every (doc, score) the weight produces on one segment and requires for_each to succeed.
std::vector<std::pair<DocId, Score>> scores_of(const Weight& weight, const SegmentView& segment) {
  std::vector<std::pair<DocId, Score>> out;
  EXPECT_TRUE(weight.for_each(segment, [&](DocId d, Score s) { out.emplace_back(d, s); }));
  return out;
}

TEST(Bm25, SpecValuesInSinglePrecision) {
  // Doc frequency 1, 10 documents and average norm 10 give idf = ln(1 + (10 - 1 + 0.5) / (1 +
  // 0.5)) = ln(7.33) ≈ 1.9924. The weight is idf × 2.2 and the norm at length 10 is 1.2 × (0.25 +
  // 0.75 × 10/10) = 1.2.
  const Bm25Weight w = Bm25Weight::for_one_term(1, 10, 10.0f);
  EXPECT_EQ(w.idf(), 1.9924302f);
  EXPECT_EQ(w.weight(), 4.3833466f);
  EXPECT_EQ(w.norm_cache()[10], 1.2f);
  EXPECT_EQ(w.score(10, 1), w.weight() * (1.0f / 2.2f));
  // A term in every document still gets a positive idf because of the +1 inside the log: ln(1 +
  // 0.5 / 7.5) > 0.
  EXPECT_GT(bm25_idf(7, 7), 0.0f);
}

TEST(Bm25, ScoresOfATinyCorpusByHand) {
  Fixture f;
  TermQuery query(body_term("a"), IndexRecordOption::WithFreqs);
  auto weight = query.weight(ScoringMode::enabled(f.searcher, f.searcher));
  ASSERT_TRUE(weight);
  // n = 2, N = 3, average = 7 / 3.
  const float idf = std::log((static_cast<float>(3 - 2) + 0.5f) / (2.0f + 0.5f) + 1.0f);
  const float w = idf * 2.2f;
  const float average = 7.0f / 3.0f;
  // Length 2 gives (1.5 / 2.333 + 0.25) × 1.2 ≈ 1.071. Document 0 has "a" once and document 1
  // twice, over length 4. Equality is exact, so each expression here must round the same way as
  // the scorer.
  const auto norm = [&](float length) { return ((length * 0.75f) / average + 0.25f) * 1.2f; };
  const float doc0 = w * (1.0f / (1.0f + norm(2.0f)));
  const float doc1 = w * (2.0f / (2.0f + norm(4.0f)));
  EXPECT_EQ(scores_of(**weight, *f.segment), (std::vector<std::pair<DocId, Score>>{{0, doc0}, {1, doc1}}));

  // A boost multiplies the weight.
  auto scorer = (*weight)->scorer(*f.segment, 2.0f);
  ASSERT_TRUE(scorer);
  EXPECT_EQ((*scorer)->score(), (w * 2.0f) * (1.0f / (1.0f + norm(2.0f))));
}

// The fake provider records each statistic it is asked for, in order, and reports 40 tokens, 10
// documents and a doc frequency of 1 for every term.
TEST(Bm25, ForTermsAsksTheProviderInOrderAndSumsIdf) {
  struct Provider final : Bm25StatisticsProvider {
    mutable std::vector<std::string> asked;
    Result<std::uint64_t> total_num_tokens(Field) const override {
      asked.push_back("tokens");
      return 40u;
    }
    Result<std::uint64_t> total_num_docs() const override {
      asked.push_back("docs");
      return 10u;
    }
    Result<std::uint64_t> doc_freq(const Term& term) const override {
      // Records the term's text by reading its serialized value bytes as characters.
      asked.push_back(std::string(reinterpret_cast<const char*>(term.serialized_value_bytes().data()),
                                  term.serialized_value_bytes().size()));
      return 1u;
    }
  } provider;
  const std::vector<Term> terms{body_term("x"), body_term("y")};
  auto weight = Bm25Weight::for_terms(provider, terms);
  ASSERT_TRUE(weight);
  EXPECT_EQ(provider.asked, (std::vector<std::string>{"tokens", "docs", "x", "y"}));
  EXPECT_EQ(weight->idf(), bm25_idf(1, 10) + bm25_idf(1, 10));
  // Average field norm is total tokens over total documents: 40 / 10 = 4.
  EXPECT_EQ(weight->average_fieldnorm(), 4.0f);
  const Explanation idf = weight->idf_explanation();
  EXPECT_EQ(idf.description(), "idf");
  // The summed idf explanation for several terms has no child entries.
  EXPECT_FALSE(idf.details());
}

TEST(TermQuery, ExplanationTexts) {
  Fixture f;
  TermQuery query(body_term("a"), IndexRecordOption::WithFreqs);
  // Segment 0, document 1 is "a a c d": frequency 2 and field length 4, matching the values
  // checked below.
  auto explanation = query.explain(f.searcher, DocAddress{0, 1});
  ASSERT_TRUE(explanation);
  EXPECT_EQ(explanation->description(), "TermQuery, product of...");
  ASSERT_TRUE(explanation->details());
  const auto& details = *explanation->details();
  ASSERT_EQ(details.size(), 3u);
  EXPECT_EQ(details[0].description(), "(K1+1)");
  EXPECT_EQ(details[0].value(), 2.2f);
  EXPECT_EQ(details[1].description(), "idf, computed as log(1 + (N - n + 0.5) / (n + 0.5))");
  ASSERT_TRUE(details[1].details());
  EXPECT_EQ(details[1].details()->at(0).description(), "n, number of docs containing this term");
  EXPECT_EQ(details[1].details()->at(0).value(), 2.0f);
  EXPECT_EQ(details[1].details()->at(1).description(), "N, total number of docs");
  EXPECT_EQ(details[2].description(), "freq / (freq + k1 * (1 - b + b * dl / avgdl))");
  const auto& freq = *details[2].details();
  ASSERT_EQ(freq.size(), 5u);
  EXPECT_EQ(freq[0].value(), 2.0f);
  EXPECT_EQ(freq[3].description(), "dl, length of field");
  EXPECT_EQ(freq[3].value(), 4.0f);
  EXPECT_EQ(freq[4].description(), "avgdl, average length of field");
  ASSERT_TRUE(explanation->context());
  EXPECT_EQ(explanation->context()->at(0), "Term=" + *body_term("a").debug_text());

  // Document 2 is "c" and holds no "a", so explaining it is an error rather than a zero score.
  auto missing = query.explain(f.searcher, DocAddress{0, 2});
  ASSERT_FALSE(missing);
  EXPECT_EQ(*missing.error().text(), "Document #(2) does not match");
  EXPECT_EQ(query.debug_string(), "TermQuery(" + *body_term("a").debug_text() + ")");
}

TEST(TermQuery, AbsentTermsDisabledScoringCountsAndNoNorms) {
  Fixture f;
  TermQuery absent(body_term("zzz"), IndexRecordOption::WithFreqs);
  auto weight = absent.weight(ScoringMode::enabled(f.searcher, f.searcher));
  ASSERT_TRUE(weight);
  auto scorer = (*weight)->scorer(*f.segment, 1.0f);
  ASSERT_TRUE(scorer);
  // For an absent term the scorer starts exhausted and the count is 0.
  EXPECT_EQ((*scorer)->doc(), DOC_ID_END);
  EXPECT_EQ(*(*weight)->count(*f.segment), 0u);

  // Scoring off: basic postings, id 1 everywhere: every score is exactly 1.
  TermQuery a(body_term("a"), IndexRecordOption::WithFreqs);
  auto plain = a.weight(ScoringMode::disabled(f.searcher.schema()));
  ASSERT_TRUE(plain);
  EXPECT_EQ(scores_of(**plain, *f.segment), (std::vector<std::pair<DocId, Score>>{{0, 1.0f}, {1, 1.0f}}));
  EXPECT_EQ(*a.count(f.searcher), 2u);
  // Deleting through the shared segment drops document 1 from the searcher's count.
  f.segment->delete_doc(1);
  EXPECT_EQ(*a.count(f.searcher), 1u);

  // Without stored norms every document counts as length 1.
  auto no_norms = std::make_shared<MemorySegment>(corpus({"a b c d e f", "a"}), false);
  SearcherView searcher(testing::text_schema(IndexRecordOption::WithFreqs), {no_norms});
  auto w = a.weight(ScoringMode::enabled(searcher, searcher));
  ASSERT_TRUE(w);
  const auto scores = scores_of(**w, *no_norms);
  ASSERT_EQ(scores.size(), 2u);
  EXPECT_EQ(scores[0].second, scores[1].second);

  bool visited = false;
  // The visitor is called for the query's one term with the positions flag false.
  a.query_terms([&](const Term& t, bool positions) {
    visited = true;
    EXPECT_EQ(t, body_term("a"));
    EXPECT_FALSE(positions);
  });
  EXPECT_TRUE(visited);
}

TEST(TermQuery, UnindexedFieldIsASchemaError) {
  SchemaBuilder builder;
  builder.add_field(FieldEntry::new_text("body", testing::text_options(IndexRecordOption::WithFreqs)));
  TextOptions stored_only;
  builder.add_field(FieldEntry::new_text("title", stored_only));
  const Schema schema = std::move(builder).build();
  // Field id 1 is "title", built with default TextOptions, so the weight must fail with a schema
  // error that names it.
  TermQuery query(Term::from_field_text(Field::from_field_id(1), "x"), IndexRecordOption::WithFreqs);
  auto weight = query.weight(ScoringMode::disabled(schema));
  ASSERT_FALSE(weight);
  EXPECT_EQ(weight.error().kind(), SarvikError::Kind::SchemaError);
  EXPECT_EQ(*weight.error().text(), "Field \"title\" is not indexed.");
}

}  // namespace
}  // namespace sarvik
