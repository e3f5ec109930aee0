/*
 * Computes BM25 weights, explanations and score bounds. A weight holds idf·(1 + K1), the average
 * field length and a 256-entry table giving, for each field-norm id, K1·(1 − B +
 * B·length/average). A document's term factor is then freq / (freq + table entry), as explain
 * shows. The constructors differ only in how the idf is built and remembered for explanation.
 * boost_by scales the weight, and block_bound and score_ceiling give upper bounds on scores.
 */
#include "sarvik/postings/bm25_weight.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "sarvik/common/panic.hpp"
#include "sarvik/fieldnorm/fieldnorm_code.hpp"

namespace sarvik {

float bm25_idf(std::uint64_t doc_freq, std::uint64_t total_num_docs) {
  // Panics when a term appears in more documents than the total.
  if (total_num_docs < doc_freq) {
    common::panic(std::to_string(total_num_docs) + " >= " + std::to_string(doc_freq));
  }
  // For example, N = 10 and n = 1 gives x = 9.5 / 1.5 ≈ 6.33, so the idf is log(7.33) ≈ 1.99.
  const float x = (static_cast<float>(total_num_docs - doc_freq) + 0.5f) / (static_cast<float>(doc_freq) + 0.5f);
  return std::log(x + 1.0f);
}

Bm25Weight Bm25Weight::for_one_term(std::uint64_t doc_freq, std::uint64_t total_num_docs, float average_fieldnorm) {
  Bm25Weight w = with_idf(bm25_idf(doc_freq, total_num_docs), average_fieldnorm);
  w.idf_source_ = IdfSource::OneTerm;
  // n and N are kept so idf_explanation can show them.
  w.idf_doc_freq_ = doc_freq;
  w.idf_total_docs_ = total_num_docs;
  return w;
}

// Panics on an empty term list or on terms from different fields. Statistics errors are returned.
// The average is total tokens over total docs, so 1000 tokens over 100 docs gives 10.
Result<Bm25Weight> Bm25Weight::for_terms(const Bm25StatisticsProvider& provider, std::span<const Term> terms) {
  if (terms.empty()) common::panic("Bm25 requires at least one term");
  const Field field = terms.front().field();
  for (const Term& term : terms) {
    if (term.field() != field) {
      common::panic("assertion failed: All terms must belong to the same field. (" +
                    std::to_string(field.field_id()) + " != " + std::to_string(term.field().field_id()) + ")");
    }
  }
  auto tokens = provider.total_num_tokens(field);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  auto docs = provider.total_num_docs();
  if (!docs) return std::unexpected(std::move(docs.error()));
  const float average = static_cast<float>(*tokens) / static_cast<float>(*docs);
  if (terms.size() == 1) {
    auto n = provider.doc_freq(terms.front());
    if (!n) return std::unexpected(std::move(n.error()));
    return for_one_term(*n, *docs, average);
  }
  // With several terms the idfs are summed, and the explanation then shows only the summed value.
  float sum = 0.0f;
  for (const Term& term : terms) {
    auto n = provider.doc_freq(term);
    if (!n) return std::unexpected(std::move(n.error()));
    sum = sum + bm25_idf(*n, *docs);
  }
  Bm25Weight w = with_idf(sum, average);
  w.idf_source_ = IdfSource::SumOfTerms;
  return w;
}

Bm25Weight Bm25Weight::with_idf_explanation(Explanation idf_explanation, float average_fieldnorm) {
  Bm25Weight w = with_idf(idf_explanation.value(), average_fieldnorm);
  w.idf_source_ = IdfSource::Explained;
  // Held in a shared pointer, so copies such as boost_by's share the explanation.
  w.idf_explanation_ = std::make_shared<const Explanation>(std::move(idf_explanation));
  return w;
}

Explanation Bm25Weight::idf_explanation() const {
  switch (idf_source_) {
    case IdfSource::OneTerm: {
      Explanation e("idf, computed as log(1 + (N - n + 0.5) / (n + 0.5))", idf_);
      e.add_const("n, number of docs containing this term", static_cast<float>(idf_doc_freq_));
      e.add_const("N, total number of docs", static_cast<float>(idf_total_docs_));
      return e;
    }
    case IdfSource::Explained:
      return *idf_explanation_;
    case IdfSource::SumOfTerms:
    case IdfSource::Plain:
      break;
  }
  return Explanation("idf", idf_);
}

Explanation Bm25Weight::explain(std::uint8_t fieldnorm_id, std::uint32_t term_freq) const {
  const float norm = cache_[fieldnorm_id];
  const float f = static_cast<float>(term_freq);
  // The table entry already holds K1·(1 − B + B·dl/avgdl), so this ratio is the whole frequency
  // factor.
  const float ratio = f / (f + norm);
  Explanation freq("freq / (freq + k1 * (1 - b + b * dl / avgdl))", ratio);
  freq.add_const("freq, occurrences of term within document", f);
  freq.add_const("k1, term saturation parameter", K1);
  freq.add_const("b, length normalization parameter", B);
  freq.add_const("dl, length of field", static_cast<float>(fieldnorm_id_to_length(fieldnorm_id)));
  freq.add_const("avgdl, average length of field", average_fieldnorm_);
  // weight_ includes any boost, so this value matches the boosted score.
  Explanation result("TermQuery, product of...", weight_ * ratio);
  result.add_const("(K1+1)", K1 + 1.0f);
  result.add_detail(idf_explanation());
  result.add_detail(std::move(freq));
  return result;
}

Bm25Weight Bm25Weight::with_idf(float idf, float average_fieldnorm) {
  Bm25Weight w;
  w.idf_ = idf;
  w.weight_ = idf * (1.0f + K1);
  w.average_fieldnorm_ = average_fieldnorm;
  for (std::size_t id = 0; id < 256; ++id) {
    const float length = static_cast<float>(fieldnorm_id_to_length(static_cast<std::uint8_t>(id)));
    // A length equal to the average gives exactly K1. Shorter fields give less, which raises the
    // frequency factor.
    w.cache_[id] = ((length * B) / average_fieldnorm + (1.0f - B)) * K1;
  }
  return w;
}

Bm25Weight Bm25Weight::boost_by(float boost) const {
  Bm25Weight w = *this;
  // Only weight_ changes, so the idf shown in explanations stays unboosted.
  w.weight_ = weight_ * boost;
  return w;
}

float Bm25Weight::block_bound(std::uint8_t fieldnorm_id, std::uint32_t term_freq, float written_average) const {
  if (!(written_average > 0.0f && std::isfinite(written_average) && average_fieldnorm_ > 0.0f &&
        std::isfinite(average_fieldnorm_))) {
    // A zero, negative or non-finite average cannot be rescaled, so the ceiling is used instead.
    return score_ceiling();
  }
  // The pair's norm as its writer computed it, scaled down when this
  // search's average is larger (lengths then weigh less).
  const float length = static_cast<float>(fieldnorm_id_to_length(fieldnorm_id));
  const float written_norm = ((length * B) / written_average + (1.0f - B)) * K1;
  // For example, a written average of 10 and a search average of 20 give a scale of 0.5, halving
  // the norm and raising the bound. The min keeps the scale at 1 when the search average is
  // smaller.
  const float scale = std::min(1.0f, written_average / average_fieldnorm_);
  const float tf = static_cast<float>(term_freq);
  // 2^-16 relative: far above the few f32 roundings (2^-24 each) that the
  // writer's choice, this bound and a document's score can each carry.
  constexpr float kMargin = 1.0f + 1.0f / 65536.0f;
  const float bound = weight_ * (tf / (tf + scale * written_norm)) * kMargin;
  // A negative weight makes every score 0 or below, and the ceiling of 0 covers that.
  return weight_ >= 0.0f ? bound : score_ceiling();
}

float Bm25Weight::score_ceiling() const {
  // tf / (tf + norm) stays at or below 1 in f32 too (the sum never rounds
  // below tf), so no document scores above the weight, whatever its length or
  // frequency; a negative weight only gives scores at or below 0.
  return std::max(weight_, 0.0f);
}

}  // namespace sarvik
