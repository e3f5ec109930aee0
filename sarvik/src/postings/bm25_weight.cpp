#include "sarvik/postings/bm25_weight.hpp"

#include <cmath>
#include <string>

#include "sarvik/common/panic.hpp"
#include "sarvik/fieldnorm/fieldnorm_code.hpp"

namespace sarvik {

float bm25_idf(std::uint64_t doc_freq, std::uint64_t total_num_docs) {
  if (total_num_docs < doc_freq) {
    common::panic(std::to_string(total_num_docs) + " >= " + std::to_string(doc_freq));
  }
  const float x = (static_cast<float>(total_num_docs - doc_freq) + 0.5f) / (static_cast<float>(doc_freq) + 0.5f);
  return std::log(x + 1.0f);
}

Bm25Weight Bm25Weight::for_one_term(std::uint64_t doc_freq, std::uint64_t total_num_docs, float average_fieldnorm) {
  return with_idf(bm25_idf(doc_freq, total_num_docs), average_fieldnorm);
}

Bm25Weight Bm25Weight::with_idf(float idf, float average_fieldnorm) {
  Bm25Weight w;
  w.idf_ = idf;
  w.weight_ = idf * (1.0f + K1);
  w.average_fieldnorm_ = average_fieldnorm;
  for (std::size_t id = 0; id < 256; ++id) {
    const float length = static_cast<float>(fieldnorm_id_to_length(static_cast<std::uint8_t>(id)));
    w.cache_[id] = ((length * B) / average_fieldnorm + (1.0f - B)) * K1;
  }
  return w;
}

Bm25Weight Bm25Weight::boost_by(float boost) const {
  Bm25Weight w = *this;
  w.weight_ = weight_ * boost;
  return w;
}

float Bm25Weight::score_ceiling() const { return score(255, fieldnorm_id_to_length(255)); }

}  // namespace sarvik
