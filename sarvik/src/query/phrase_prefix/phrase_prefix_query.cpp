#include "sarvik/query/phrase_prefix/phrase_prefix_query.hpp"

#include <algorithm>

#include "sarvik/common/panic.hpp"
#include "sarvik/query/fuzzy/automaton_weight.hpp"
#include "sarvik/query/range/range_query.hpp"
#include "sarvik/query/simple_scorers.hpp"

namespace sarvik {

Result<FieldNormReader> PhrasePrefixWeight::fieldnorm_reader(const SegmentView& reader) const {
  return phrase_fieldnorm_reader(reader, phrase_terms_.front().second.field(), bm25_weight_.has_value());
}

Result<std::optional<PhrasePrefixScorer>> PhrasePrefixWeight::phrase_scorer(const SegmentView& reader,
                                                                            Score boost) const {
  std::optional<Bm25Weight> boosted;
  if (bm25_weight_) boosted = bm25_weight_->boost_by(boost);
  auto norms = fieldnorm_reader(reader);
  if (!norms) return std::unexpected(std::move(norms.error()));
  auto postings = open_phrase_postings(reader, phrase_terms_);
  if (!postings) return std::unexpected(std::move(postings.error()));
  if (!*postings) return std::nullopt;

  // The expansions: the first terms in byte order from the prefix up to its
  // successor.
  const Term& prefix = prefix_.second;
  auto inverted = reader.inverted_index(prefix.field());
  if (!inverted) return std::unexpected(std::move(inverted.error()));
  const auto prefix_bytes = prefix.serialized_value_bytes();
  auto builder = (*inverted)->terms().range();
  builder.ge(common::ByteSpan(prefix_bytes));
  const auto upper = prefix_successor(prefix_bytes);
  if (upper) builder.lt(common::ByteSpan(*upper));
  auto stream = builder.into_stream();
  if (!stream) return std::unexpected(SarvikError::io_error(std::move(stream.error())));
  std::vector<SegmentPostings> expansions;
  while (expansions.size() < max_expansions_ && stream->advance()) {
    auto opened = (*inverted)->read_postings_from_terminfo(stream->value(), IndexRecordOption::WithFreqsAndPositions);
    if (!opened) return std::unexpected(SarvikError::io_error(std::move(opened.error())));
    expansions.push_back(std::move(*opened));
  }
  if (stream->error()) return std::unexpected(SarvikError::io_error(*stream->error()));
  return std::optional<PhrasePrefixScorer>(std::in_place, std::move(**postings), std::move(boosted),
                                           std::move(*norms), std::move(expansions), prefix_.first);
}

Result<ScorerPtr> PhrasePrefixWeight::scorer(const SegmentView& reader, Score boost) const {
  auto scorer = phrase_scorer(reader, boost);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  if (!*scorer) return std::make_unique<EmptyScorer>();
  return std::make_unique<PhrasePrefixScorer>(std::move(**scorer));
}

Result<Explanation> PhrasePrefixWeight::explain(const SegmentView& reader, DocId doc) const {
  auto scorer = phrase_scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  if (!*scorer || (*scorer)->doc() > doc || (*scorer)->seek(doc) != doc) {
    return std::unexpected(no_match_error(doc));
  }
  auto norms = fieldnorm_reader(reader);
  if (!norms) return std::unexpected(std::move(norms.error()));
  const std::uint8_t norm_id = norms->norm_id(doc);
  Explanation explanation("Phrase Prefix Scorer", (*scorer)->score());
  if (bm25_weight_) explanation.add_detail(bm25_weight_->explain(norm_id, (*scorer)->phrase_freq()));
  return explanation;
}

PhrasePrefixQuery PhrasePrefixQuery::new_with_offset(PhraseTerms terms) {
  common::check(!terms.empty(), "A phrase prefix query is required to have at least one term.");
  std::stable_sort(terms.begin(), terms.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  const Field field = terms.front().second.field();
  common::check(std::all_of(terms.begin(), terms.end(), [&](const auto& t) { return t.second.field() == field; }),
                "All terms from a phrase query must belong to the same field");
  std::pair<std::size_t, Term> prefix = std::move(terms.back());
  terms.pop_back();
  return PhrasePrefixQuery(field, std::move(terms), std::move(prefix));
}

std::string PhrasePrefixQuery::debug_string() const {
  return "PhrasePrefixQuery { field: " + field_.debug_text() + ", phrase_terms: " + phrase_terms_debug(phrase_terms_) +
         ", prefix: (" + std::to_string(prefix_.first) + ", " + prefix_.second.debug_text().value_or("") +
         "), max_expansions: " + std::to_string(max_expansions_) + " }";
}

Result<WeightPtr> PhrasePrefixQuery::weight(const ScoringMode& mode) const {
  const Schema& schema = mode.schema();
  if (phrase_terms_.empty()) {
    // A prefix alone is no phrase: every term from the prefix up to its
    // successor, capped like the expansions.
    const Term& prefix = prefix_.second;
    const std::optional<Type> type = type_from_code(prefix.serialized_term()[4]);
    common::check(type.has_value(), "The term has an invalid type code");
    const auto bytes = prefix.serialized_value_bytes();
    const auto successor = prefix_successor(bytes);
    ByteBound upper = successor ? ByteBound::excluded(*successor) : ByteBound::unbounded();
    const RangeQuery range(schema.get_field_entry(field_).name(), *type, ByteBound::included(bytes),
                           std::move(upper), max_expansions_);
    return range.weight(mode);
  }
  if (auto checked = check_positions_indexed(schema, field_); !checked) {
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
  return std::make_unique<PhrasePrefixWeight>(phrase_terms_, prefix_, std::move(bm25), max_expansions_);
}

}  // namespace sarvik
