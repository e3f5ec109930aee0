/*
 * Checks which groups of segments LogMergePolicy proposes to merge, under its default settings and
 * under changed thresholds. Segments turns (max_doc, deleted) pairs into tracked metas whose ids
 * encode their position from 1. candidates maps each proposed group back to those positions, so
 * expected results read as lists of segment numbers. The tables show how levels form by size, and
 * how the deleted share and the document limit change them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sarvik/indexer/merge_policy.hpp"

namespace sarvik {
namespace {

/// Segments of the given sizes (and deleted counts), ids "00000001...", "00000002...", ...
class Segments {
 public:
  // Each pair becomes one meta. A deleted count of zero leaves deletes empty; any other count is
  // recorded with opstamp 1.
  explicit Segments(std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const auto [max_doc, deleted] = sizes[i];
      std::optional<DeleteMeta> deletes;
      if (deleted > 0) deletes = DeleteMeta{.num_deleted_docs = deleted, .opstamp = 1};
      metas_.push_back(inventory_.track(InnerSegmentMeta{
          .segment_id = id(i + 1),
          .max_doc = max_doc,
          .deletes = deletes,
          .include_temp_doc_store = default_temp_store(),
      }));
    }
  }
  /// The id of the n-th segment, counting from 1.
  static SegmentId id(std::size_t n) {
    // The decimal digits of n are padded to the 8 characters of the short id and followed by 24
    // zeros. For n = 12 the short id is "00000012", which stoul in candidates reads back as 12.
    std::string hex = std::to_string(n);
    return *SegmentId::from_uuid_string(std::string(8 - hex.size(), '0') + hex + std::string(24, '0'));
  }
  [[nodiscard]] const std::vector<SegmentMeta>& metas() const { return metas_; }

 private:
  SegmentMetaInventory inventory_;
  std::vector<SegmentMeta> metas_;
};

// n segments of max_doc documents each, none of them deleted.
std::vector<std::pair<std::uint32_t, std::uint32_t>> repeat(std::size_t n, std::uint32_t max_doc) {
  return std::vector<std::pair<std::uint32_t, std::uint32_t>>(n, {max_doc, 0});
}

/// Candidates as lists of segment numbers.
std::vector<std::vector<std::size_t>> candidates(const LogMergePolicy& policy, const Segments& segments) {
  std::vector<std::vector<std::size_t>> out;
  for (const auto& candidate : policy.compute_merge_candidates(segments.metas())) {
    std::vector<std::size_t> numbers;
    for (const auto& id : candidate.segment_ids) numbers.push_back(std::stoul(id.short_uuid_string()));
    out.push_back(numbers);
  }
  return out;
}

using Expected = std::vector<std::vector<std::size_t>>;

TEST(LogMergePolicy, Defaults) {
  const LogMergePolicy policy;
  EXPECT_EQ(policy.debug_string(),
            "LogMergePolicy { min_num_segments: 8, max_docs_before_merge: 10000000, min_layer_size: 10000, "
            "level_log_size: 0.75, del_docs_ratio_before_merge: 1.0 }");
  EXPECT_TRUE(policy.compute_merge_candidates({}).empty());
}

TEST(LogMergePolicy, LevelsBySize) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    Expected expected;
  };
  auto eight_small_one_large = repeat(8, 100);
  // Inserted at index 3, the large segment becomes segment 4 and the small ones become 1-3 and
  // 5-9. It is alone on its level, so it stays out of the group of eight.
  eight_small_one_large.insert(eight_small_one_large.begin() + 3, {1'000'000, 0});
  auto small_and_huge = repeat(8, 100);
  // 12,000,000 is above max_docs_before_merge of 10,000,000, so segment 9 is never grouped.
  small_and_huge.push_back({12'000'000, 0});
  // 8 of 40,000 (log2 15.29) then 8 of 30,000 (14.87): one level; 8 of 20,000 (14.29): the next.
  auto three_sizes = repeat(8, 20'000);
  for (auto s : repeat(8, 40'000)) three_sizes.push_back(s);
  for (auto s : repeat(8, 30'000)) three_sizes.push_back(s);
  // Every size up to min_layer_size 10,000 shares one level, and a group lists its segments
  // largest first. The sizes 10,000, 9,999, 5,000, 4, 3, 2, 1 and 0 therefore give 5, 1, 3, 8, 7,
  // 6, 2, 4.
  const std::vector<Case> cases = {
      {"seven small", repeat(7, 100), {}},
      {"eight small", repeat(8, 100), {{1, 2, 3, 4, 5, 6, 7, 8}}},
      {"eight small, one large", eight_small_one_large, {{1, 2, 3, 5, 6, 7, 8, 9}}},
      {"too large to merge", small_and_huge, {{1, 2, 3, 4, 5, 6, 7, 8}}},
      {"mixed sizes below the floor", {{9'999, 0}, {1, 0}, {5'000, 0}, {0, 0}, {10'000, 0}, {2, 0}, {3, 0}, {4, 0}},
       {{5, 1, 3, 8, 7, 6, 2, 4}}},
      {"three sizes", three_sizes,
       {{9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}, {1, 2, 3, 4, 5, 6, 7, 8}}},
  };
  const LogMergePolicy policy;
  for (const auto& c : cases) EXPECT_EQ(candidates(policy, Segments(c.sizes)), c.expected) << c.name;
}

TEST(LogMergePolicy, LevelBoundaryOnTheLogScale) {
  // 40,000 and 30,000 share a level (14.87 is not below 15.29 - 0.75); 20,000 opens the next.
  LogMergePolicy policy;
  policy.min_num_segments = 2;
  EXPECT_EQ(candidates(policy, Segments({{20'000, 0}, {40'000, 0}, {30'000, 0}})), (Expected{{2, 3}}));
  // At one segment per level, the lone 20,000 segment becomes a candidate of its own after the
  // pair.
  policy.min_num_segments = 1;
  EXPECT_EQ(candidates(policy, Segments({{20'000, 0}, {40'000, 0}, {30'000, 0}})), (Expected{{2, 3}, {1}}));
}

TEST(LogMergePolicy, DeletesAndLimits) {
  struct Case {
    std::string name;
    float ratio;
    std::size_t max_docs;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    Expected expected;
  };
  // A level is proposed with fewer than min_num_segments segments once one of its segments has a
  // deleted share strictly above the ratio. The share is deleted over max_doc: 60 of 100 gives
  // 0.6, but exactly 0.5 does not count.
  const std::vector<Case> cases = {
      {"a share never exceeds 1.0", 1.0F, 10'000'000, {{100, 60}, {100, 0}}, {}},
      {"60% deleted above 0.5", 0.5F, 10'000'000, {{100, 60}, {100, 0}}, {{1, 2}}},
      {"exactly the ratio is not above it", 0.5F, 10'000'000, {{100, 50}, {100, 0}}, {}},
      {"empty segments count no share", 0.0F, 10'000'000, {{0, 0}, {0, 0}}, {}},
      {"all deleted, ratio 0", 0.0F, 10'000'000, {{5, 5}}, {{1}}},
      // Live documents decide what is too large: 12,000,000 with 3,000,000 deleted is kept.
      {"live documents count", 1.0F, 10'000'000, {{12'000'000, 3'000'000}, {12'000'000, 0}}, {}},
      {"max docs is inclusive", 0.5F, 100, {{100, 0}, {200, 0}, {100, 60}}, {{1, 3}}},
  };
  // In "max docs is inclusive", segment 1 with exactly 100 live documents stays eligible, while
  // segment 2 with 200 drops out.
  for (const auto& c : cases) {
    LogMergePolicy policy;
    policy.del_docs_ratio_before_merge = c.ratio;
    policy.max_docs_before_merge = c.max_docs;
    EXPECT_EQ(candidates(policy, Segments(c.sizes)), c.expected) << c.name;
  }
  // The 12,000,000-document segment is sorted first but kept out of every level.
  LogMergePolicy policy;
  // Segment 1 has 9,000,000 live documents, within the limit, so it forms a candidate alone.
  policy.min_num_segments = 1;
  EXPECT_EQ(candidates(policy, Segments({{12'000'000, 3'000'000}, {12'000'000, 0}})), (Expected{{1}}));
}

}  // namespace
}  // namespace sarvik
