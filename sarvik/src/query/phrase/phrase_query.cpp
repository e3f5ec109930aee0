#include "sarvik/query/phrase/phrase_query.hpp"

#include <algorithm>

#include "corvel/debug_quote.hpp"
#include "sarvik/common/panic.hpp"
#include "sarvik/query/simple_scorers.hpp"

namespace sarvik {

Result<void> check_positions_indexed(const Schema& schema, Field field) {
  const FieldEntry& entry = schema.get_field_entry(field);
  const FieldType& type = entry.field_type();
  const bool text_like = type.kind() == FieldType::Kind::Str || type.kind() == FieldType::Kind::JsonObject;
  const TextFieldIndexing* indexing = type.get_index_record_options();
  if (!text_like || indexing == nullptr || indexing->record != IndexRecordOption::WithFreqsAndPositions) {
    return std::unexpected(SarvikError::schema_error("Applied phrase query on field " + corvel::debug_quote(entry.name()) +
                                                     ", which does not have positions indexed"));
  }
  return {};
}

Result<FieldNormReader> phrase_fieldnorm_reader(const SegmentView& reader, Field field, bool scoring) {
  if (scoring) {
    auto norms = reader.fieldnorm_reader(field);
    if (!norms) return std::unexpected(std::move(norms.error()));
    if (*norms) return std::move(**norms);
  }
  return FieldNormReader::constant(reader.max_doc(), 1);
}

Result<std::optional<std::vector<std::pair<std::size_t, SegmentPostings>>>> open_phrase_postings(
    const SegmentView& reader, const PhraseTerms& terms) {
  std::vector<std::pair<std::size_t, SegmentPostings>> postings;
  postings.reserve(terms.size());
  for (const auto& [offset, term] : terms) {
    auto inverted = reader.inverted_index(term.field());
    if (!inverted) return std::unexpected(std::move(inverted.error()));
    auto info = (*inverted)->terms().get(term.serialized_value_bytes());
    if (!info) return std::unexpected(SarvikError::io_error(std::move(info.error())));
    if (!*info) return std::nullopt;
    auto opened = (*inverted)->read_postings_from_terminfo(**info, IndexRecordOption::WithFreqsAndPositions);
    if (!opened) return std::unexpected(SarvikError::io_error(std::move(opened.error())));
    postings.emplace_back(offset, std::move(*opened));
  }
  return postings;
}

Result<FieldNormReader> PhraseWeight::fieldnorm_reader(const SegmentView& reader) const {
  return phrase_fieldnorm_reader(reader, phrase_terms_.front().second.field(), bm25_weight_.has_value());
}

Result<std::optional<PhraseScorer>> PhraseWeight::phrase_scorer(const SegmentView& reader, Score boost) const {
  std::optional<Bm25Weight> boosted;
  if (bm25_weight_) boosted = bm25_weight_->boost_by(boost);
  auto norms = fieldnorm_reader(reader);
  if (!norms) return std::unexpected(std::move(norms.error()));
  auto postings = open_phrase_postings(reader, phrase_terms_);
  if (!postings) return std::unexpected(std::move(postings.error()));
  if (!*postings) return std::nullopt;
  return PhraseScorer(std::move(**postings), std::move(boosted), std::move(*norms), slop_, 0);
}

Result<ScorerPtr> PhraseWeight::scorer(const SegmentView& reader, Score boost) const {
  auto scorer = phrase_scorer(reader, boost);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  if (!*scorer) return std::make_unique<EmptyScorer>();
  return std::make_unique<PhraseScorer>(std::move(**scorer));
}

Result<Explanation> PhraseWeight::explain(const SegmentView& reader, DocId doc) const {
  auto scorer = phrase_scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  if (!*scorer || (*scorer)->doc() > doc || (*scorer)->seek(doc) != doc) {
    return std::unexpected(no_match_error(doc));
  }
  auto norms = fieldnorm_reader(reader);
  if (!norms) return std::unexpected(std::move(norms.error()));
  const std::uint8_t norm_id = norms->norm_id(doc);
  Explanation explanation("Phrase Scorer", (*scorer)->score());
  if (bm25_weight_) explanation.add_detail(bm25_weight_->explain(norm_id, (*scorer)->phrase_freq()));
  return explanation;
}

PhraseQuery PhraseQuery::from_terms(std::vector<Term> terms) {
  PhraseTerms with_offsets;
  with_offsets.reserve(terms.size());
  for (std::size_t i = 0; i < terms.size(); ++i) with_offsets.emplace_back(i, std::move(terms[i]));
  return new_with_offset_and_slop(std::move(with_offsets), 0);
}

PhraseQuery PhraseQuery::new_with_offset_and_slop(PhraseTerms terms, std::uint32_t slop) {
  common::check(terms.size() > 1, "A phrase query is required to have strictly more than one term.");
  std::stable_sort(terms.begin(), terms.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  const Field field = terms.front().second.field();
  common::check(std::all_of(terms.begin(), terms.end(), [&](const auto& t) { return t.second.field() == field; }),
                "All terms from a phrase query must belong to the same field");
  return PhraseQuery(field, std::move(terms), slop);
}

std::string phrase_terms_debug(const PhraseTerms& terms) {
  std::string out = "[";
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i) out += ", ";
    out.append("(").append(std::to_string(terms[i].first)).append(", ");
    out.append(terms[i].second.debug_text().value_or("")).append(")");
  }
  return out + "]";
}

std::string PhraseQuery::debug_string() const {
  return "PhraseQuery { field: " + field_.debug_text() + ", phrase_terms: " + phrase_terms_debug(phrase_terms_) +
         ", slop: " + std::to_string(slop_) + " }";
}

Result<WeightPtr> PhraseQuery::weight(const ScoringMode& mode) const {
  if (auto checked = check_positions_indexed(mode.schema(), field_); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  std::optional<Bm25Weight> bm25;
  if (const Bm25StatisticsProvider* statistics = mode.statistics()) {
    std::vector<Term> terms;
    terms.reserve(phrase_terms_.size());
    for (const auto& [offset, term] : phrase_terms_) terms.push_back(term);
    auto weight = Bm25Weight::for_terms(*statistics, terms);
    if (!weight) return std::unexpected(std::move(weight.error()));
    bm25 = std::move(*weight);
  }
  return std::make_unique<PhraseWeight>(phrase_terms_, std::move(bm25), slop_);
}

}  // namespace sarvik
