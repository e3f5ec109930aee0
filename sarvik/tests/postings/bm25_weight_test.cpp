#include "sarvik/postings/bm25_weight.hpp"

#include <gtest/gtest.h>

namespace sarvik {
namespace {

TEST(Bm25Weight, IdfWeightAndNormCacheInSinglePrecision) {
  const Bm25Weight w = Bm25Weight::for_one_term(1, 10, 10.0f);
  EXPECT_FLOAT_EQ(w.idf(), 1.9924302f);
  EXPECT_FLOAT_EQ(w.weight(), 4.3833466f);
  EXPECT_FLOAT_EQ(w.norm_cache()[10], 1.2f);
  EXPECT_FLOAT_EQ(w.score(10, 1), w.weight() / 2.2f);
  // The ceiling bounds every (length, frequency), also a short document with
  // a frequency far beyond its length (a field without norms reads length 1).
  EXPECT_EQ(w.score_ceiling(), w.weight());
  for (const std::uint8_t id : {0, 1, 40, 255}) {
    for (const std::uint32_t tf : {1u, 30u, 1'000'000u, 2'013'265'944u, 0xFFFF'FFFFu}) {
      EXPECT_LE(w.score(id, tf), w.score_ceiling()) << int(id) << " " << tf;
    }
  }
  EXPECT_GT(w.score(1, 30), w.score(255, 2'013'265'944)) << "the longest length is no bound";
  EXPECT_EQ(w.boost_by(-1.0f).score_ceiling(), 0.0f);
  EXPECT_GT(bm25_idf(10, 10), 0.0f) << "a term in every document keeps a positive idf";
  EXPECT_FLOAT_EQ(w.boost_by(2.0f).score(10, 1), 2.0f * w.score(10, 1));
}

TEST(Bm25Weight, MoreDocumentsThanTheCorpusStops) {
  EXPECT_DEATH((void)bm25_idf(11, 10), "10 >= 11");
}

}  // namespace
}  // namespace sarvik
