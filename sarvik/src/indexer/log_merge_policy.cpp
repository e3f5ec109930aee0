/*
 * Picks groups of segments to merge by size level. Segments small enough to merge are ordered by
 * max_doc, largest first, and cut into levels. Each level holds segments whose log2 document
 * counts lie within `level_log_size` of the level's first segment. A level with enough segments,
 * or with too many deleted documents, becomes one merge candidate. debug_string prints the
 * policy's settings, with floats in their shortest form that reads back to the same value.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "sarvik/indexer/merge_policy.hpp"

namespace sarvik {

namespace {

/// The shortest text that reads back to `value`, with ".0" on whole numbers.
template <class Float>
std::string float_debug(Float value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // A failed conversion leaves the text empty. For example, 1.0 converts to "1" and then becomes
  // "1.0", 0.5 stays "0.5", and infinity gets no suffix.
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

/// Deleted documents as a share of all, 0 for an empty segment.
float deleted_share(const SegmentMeta& meta) {
  if (meta.max_doc() == 0) return 0.0F;
  return static_cast<float>(meta.num_deleted_docs()) / static_cast<float>(meta.max_doc());
}

}  // namespace

std::string LogMergePolicy::debug_string() const {
  return "LogMergePolicy { min_num_segments: " + std::to_string(min_num_segments) +
         ", max_docs_before_merge: " + std::to_string(max_docs_before_merge) +
         ", min_layer_size: " + std::to_string(min_layer_size) + ", level_log_size: " + float_debug(level_log_size) +
         ", del_docs_ratio_before_merge: " + float_debug(del_docs_ratio_before_merge) + " }";
}

std::vector<MergeCandidate> LogMergePolicy::compute_merge_candidates(std::span<const SegmentMeta> segments) const {
  // keep_small_segments
  std::vector<const SegmentMeta*> kept;
  for (const auto& meta : segments) {
    // Segments with more than `max_docs_before_merge` live documents take part in no candidate.
    if (meta.num_docs() <= max_docs_before_merge) kept.push_back(&meta);
  }
  if (kept.empty()) return {};
  std::ranges::stable_sort(kept, [](const SegmentMeta* a, const SegmentMeta* b) { return a->max_doc() > b->max_doc(); });

  // group_levels: a level ends at the first segment more than `level_log_size`
  // below the level's first one on the log2 scale.
  std::vector<std::vector<const SegmentMeta*>> levels;
  double current = std::numeric_limits<double>::max();
  for (const SegmentMeta* meta : kept) {
    // Sizes below `min_layer_size` count as that size, and `current` stays at the level's first
    // segment. Example with min_layer_size 10000 and level_log_size 0.75: 100000 documents gives
    // 16.61 and opens a level. 60000 gives 15.87, which is not below 15.86, so it joins that
    // level. 10 counts as 10000, giving 13.29, which opens a new level.
    const double size = std::log2(static_cast<double>(std::max(min_layer_size, meta->num_docs())));
    if (levels.empty() || size < current - level_log_size) {
      current = size;
      levels.emplace_back();
    }
    levels.back().push_back(meta);
  }

  // collect_level_candidates
  std::vector<MergeCandidate> candidates;
  for (const auto& level : levels) {
    const bool too_many_deletes = std::ranges::any_of(
        level, [&](const SegmentMeta* meta) { return deleted_share(*meta) > del_docs_ratio_before_merge; });
    // A level with a single segment still becomes a candidate when any of its segments has a
    // deleted share above the threshold.
    if (level.size() < min_num_segments && !too_many_deletes) continue;
    MergeCandidate candidate;
    candidate.segment_ids.reserve(level.size());
    for (const SegmentMeta* meta : level) candidate.segment_ids.push_back(meta->id());
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

}  // namespace sarvik
