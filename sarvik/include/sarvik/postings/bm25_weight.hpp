#pragma once
// `Bm25Weight`: the Okapi BM25 factors of one term (or phrase), with the
// length part precomputed per field-norm id. K1 = 1.2, B = 0.75; all in f32.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "sarvik/core/error.hpp"
#include "sarvik/core/explanation.hpp"
#include "sarvik/core/field.hpp"
#include "sarvik/schema/term.hpp"

namespace sarvik {

/// Term-frequency saturation.
inline constexpr float K1 = 1.2f;
/// Length normalisation.
inline constexpr float B = 0.75f;

/// ln(1 + (N - n + 0.5) / (n + 0.5)) in f32. N below n is a broken invariant
/// that stops the process with "{N} >= {n}".
[[nodiscard]] float bm25_idf(std::uint64_t doc_freq, std::uint64_t total_num_docs);

/// Corpus statistics of BM25, summed over every segment of a search.
class Bm25StatisticsProvider {
 public:
  virtual ~Bm25StatisticsProvider() = default;
  /// Tokens of `field` over all documents.
  [[nodiscard]] virtual Result<std::uint64_t> total_num_tokens(Field field) const = 0;
  /// Documents, deleted ones included.
  [[nodiscard]] virtual Result<std::uint64_t> total_num_docs() const = 0;
  /// Documents whose postings hold `term`, deleted ones included.
  [[nodiscard]] virtual Result<std::uint64_t> doc_freq(const Term& term) const = 0;
};

/// The score of one term in one document is weight x tf / (tf + cache[id]),
/// id being the document's field-norm id. Cheap to copy (1 KiB); immutable.
class Bm25Weight {
 public:
  /// The weight of a term found in `doc_freq` of `total_num_docs` documents.
  [[nodiscard]] static Bm25Weight for_one_term(std::uint64_t doc_freq, std::uint64_t total_num_docs,
                                               float average_fieldnorm);
  /// The weight of one term (the provider's statistics) or of a phrase (the
  /// sum of its terms' idf). The provider is asked for the field's tokens,
  /// the documents, then each term in order; its first error is returned.
  /// An empty list, or terms of several fields, stop the process.
  [[nodiscard]] static Result<Bm25Weight> for_terms(const Bm25StatisticsProvider& provider,
                                                    std::span<const Term> terms);
  /// `with_idf` whose idf is explained by `idf_explanation` (its value is the idf).
  [[nodiscard]] static Bm25Weight with_idf_explanation(Explanation idf_explanation, float average_fieldnorm);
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
  /// A bound of the scores of a block whose documents all have a
  /// tf / (tf + norm(id)) factor at or below that of (`fieldnorm_id`,
  /// `term_freq`) when norms follow the average `written_average` (the
  /// segment's own, as its block-max pairs were chosen). For each document,
  /// norm(id) / tf under this weight's average a is at least min(1,
  /// written_average / a) times its value under written_average, which
  /// bounds its factor here; a small margin covers the f32 rounding of both
  /// sides. The ceiling when either average is not a positive number.
  [[nodiscard]] float block_bound(std::uint8_t fieldnorm_id, std::uint32_t term_freq, float written_average) const;
  /// The weight (0 when it is negative): no document scores above it, so it
  /// bounds a term whose blocks are not decoded yet.
  [[nodiscard]] float score_ceiling() const;

  /// "TermQuery, product of..." with the value score(id, tf) and the
  /// details "(K1+1)", the idf explanation and the frequency explanation.
  [[nodiscard]] Explanation explain(std::uint8_t fieldnorm_id, std::uint32_t term_freq) const;
  /// How the idf was computed.
  [[nodiscard]] Explanation idf_explanation() const;

  [[nodiscard]] float idf() const { return idf_; }
  [[nodiscard]] float weight() const { return weight_; }
  [[nodiscard]] float average_fieldnorm() const { return average_fieldnorm_; }
  [[nodiscard]] const std::array<float, 256>& norm_cache() const { return cache_; }

 private:
  Bm25Weight() = default;

  // Where the idf comes from; the explanation is built only when asked for.
  enum class IdfSource : std::uint8_t { Plain, OneTerm, SumOfTerms, Explained };

  IdfSource idf_source_ = IdfSource::Plain;
  std::uint64_t idf_doc_freq_ = 0;
  std::uint64_t idf_total_docs_ = 0;
  std::shared_ptr<const Explanation> idf_explanation_;
  float idf_ = 0;
  float weight_ = 0;
  float average_fieldnorm_ = 0;
  std::array<float, 256> cache_{};
};

}  // namespace sarvik
