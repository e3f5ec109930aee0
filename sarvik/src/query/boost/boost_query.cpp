#include "sarvik/query/boost/boost_query.hpp"

#include <array>
#include <charconv>

namespace sarvik {

std::string format_score(float value) {
  std::array<char, 128> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return std::string(buffer.data(), result.ptr);
}

Result<Explanation> BoostWeight::explain(const SegmentView& reader, DocId doc) const {
  auto inner = weight_->explain(reader, doc);
  if (!inner) return std::unexpected(std::move(inner.error()));
  // The value is what the boosted scorer gives the document: the inner value
  // times the boost, except for scorers that ignore their boost.
  auto score = score_of(*this, reader, doc);
  if (!score) return std::unexpected(std::move(score.error()));
  Explanation result("Boost x" + format_score(boost_) + " of ...", *score);
  result.add_detail(std::move(*inner));
  return result;
}

Result<WeightPtr> BoostQuery::weight(const ScoringMode& mode) const {
  auto inner = query_->weight(mode);
  if (!inner) return std::unexpected(std::move(inner.error()));
  if (!mode.is_scoring_enabled()) return std::move(*inner);
  return std::make_unique<BoostWeight>(std::move(*inner), boost_);
}

}  // namespace sarvik
