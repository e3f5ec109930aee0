#pragma once
// `Bm25Weight`: the Okapi BM25 factors of one term (or phrase), with the
// length part precomputed per field-norm id. K1 = 1.2, B = 0.75; all in f32.

#include <array>
#include <cstdint>

namespace sarvik {

/// Term-frequency saturation.
inline constexpr float K1 = 1.2f;
/// Length normalisation.
inline constexpr float B = 0.75f;

/// ln(1 + (N - n + 0.5) / (n + 0.5)) in f32. N below n is a broken invariant
/// that stops the process with "{N} >= {n}".
[[nodiscard]] float bm25_idf(std::uint64_t doc_freq, std::uint64_t total_num_docs);

/// The score of one term in one document is weight x tf / (tf + cache[id]),
/// id being the document's field-norm id. Cheap to copy (1 KiB); immutable.
class Bm25Weight {
 public:
  /// The weight of a term found in `doc_freq` of `total_num_docs` documents.
  [[nodiscard]] static Bm25Weight for_one_term(std::uint64_t doc_freq, std::uint64_t total_num_docs,
                                               float average_fieldnorm);
  /// weight = idf x (1 + K1); cache[i] = ((length(i) x B) / average + (1 - B)) x K1.
  [[nodiscard]] static Bm25Weight with_idf(float idf, float average_fieldnorm);

  /// A copy whose weight is multiplied by `boost`.
  [[nodiscard]] Bm25Weight boost_by(float boost) const;

  /// weight x (tf / (tf + cache[id])).
  [[nodiscard]] float score(std::uint8_t fieldnorm_id, std::uint32_t term_freq) const {
    const float tf = static_cast<float>(term_freq);
    return weight_ * (tf / (tf + cache_[fieldnorm_id]));
  }
  /// tf / (tf + cache[id]): the part of the score that varies per document.
  [[nodiscard]] float tf_factor(std::uint8_t fieldnorm_id, std::uint32_t term_freq) const {
    const float tf = static_cast<float>(term_freq);
    return tf / (tf + cache_[fieldnorm_id]);
  }
  /// score(255, 2,013,265,944): the bound of a block not yet decoded.
  [[nodiscard]] float score_ceiling() const;

  [[nodiscard]] float idf() const { return idf_; }
  [[nodiscard]] float weight() const { return weight_; }
  [[nodiscard]] float average_fieldnorm() const { return average_fieldnorm_; }
  [[nodiscard]] const std::array<float, 256>& norm_cache() const { return cache_; }

 private:
  Bm25Weight() = default;

  float idf_ = 0;
  float weight_ = 0;
  float average_fieldnorm_ = 0;
  std::array<float, 256> cache_{};
};

}  // namespace sarvik
