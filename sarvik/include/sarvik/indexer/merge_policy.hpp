#pragma once
// `MergePolicy`: decides which segments to merge; `LogMergePolicy`, the only
// kind, groups segments into levels on the log2 scale of their live document
// counts and merges every level that has gathered enough segments.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sarvik/index/segment_meta.hpp"

namespace sarvik {

/// Segments to merge into one.
struct MergeCandidate {
  std::vector<SegmentId> segment_ids;

  friend bool operator==(const MergeCandidate&, const MergeCandidate&) = default;
};

/// Shared by the segment updater; must be safe to call from any thread.
class MergePolicy {
 public:
  virtual ~MergePolicy() = default;
  [[nodiscard]] virtual std::string debug_string() const = 0;
  /// The merges to start among `segments`; never fails.
  [[nodiscard]] virtual std::vector<MergeCandidate> compute_merge_candidates(
      std::span<const SegmentMeta> segments) const = 0;
};

/// Stateless: each call looks only at the segments it is given.
class LogMergePolicy final : public MergePolicy {
 public:
  static constexpr std::size_t kDefaultMinNumSegments = 8;
  static constexpr std::size_t kDefaultMaxDocsBeforeMerge = 10'000'000;
  static constexpr std::uint32_t kDefaultMinLayerSize = 10'000;
  static constexpr double kDefaultLevelLogSize = 0.75;
  static constexpr float kDefaultDelDocsRatioBeforeMerge = 1.0F;

  /// Segments a level needs before it is merged.
  std::size_t min_num_segments = kDefaultMinNumSegments;
  /// Segments with more live documents are never merged again.
  std::size_t max_docs_before_merge = kDefaultMaxDocsBeforeMerge;
  /// Smaller segments count as this size when levels are formed.
  std::uint32_t min_layer_size = kDefaultMinLayerSize;
  /// Width of a level on the log2 scale.
  double level_log_size = kDefaultLevelLogSize;
  /// A segment whose deleted share is above this makes its level a candidate.
  float del_docs_ratio_before_merge = kDefaultDelDocsRatioBeforeMerge;

  /// LogMergePolicy { min_num_segments: 8, max_docs_before_merge: 10000000,
  /// min_layer_size: 10000, level_log_size: 0.75, del_docs_ratio_before_merge: 1.0 }
  [[nodiscard]] std::string debug_string() const override;
  /// Keeps the segments of at most `max_docs_before_merge` live documents,
  /// sorts them by `max_doc` (largest first, stable), forms levels and gives
  /// one candidate per level that has `min_num_segments` segments or a
  /// segment with too many deletes; largest level first.
  [[nodiscard]] std::vector<MergeCandidate> compute_merge_candidates(
      std::span<const SegmentMeta> segments) const override;
};

}  // namespace sarvik
