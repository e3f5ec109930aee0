/*
 * Builds phrase queries and their per-segment weights. It checks that the field indexes positions,
 * computes BM25 over the phrase terms when scoring, and opens each term's postings with positions
 * on a segment. PhraseQuery::weight validates the query's size and schema, then creates a
 * PhraseWeight. Per segment, that weight opens the parts and hands them to a PhraseScorer along
 * with its slop. The phrase_internal helpers defined here are shared with the phrase prefix query,
 * and terms are kept sorted by offset and all of one field.
 */
#include "sarvik/query/phrase/phrase_query.hpp"

#include <algorithm>

#include "corvel/debug_quote.hpp"
#include "query/phrase/phrase_internal.hpp"
#include "sarvik/common/panic.hpp"

namespace sarvik {

// Fails with a schema error unless the field is a string or JSON field whose indexing records
// frequencies and positions. Any other record option, or a field with no indexing options, is
// rejected.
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

// Uses the segment's norms only when scoring and when the segment has norms for the field; errors
// from loading them propagate. Otherwise it uses a constant reader over max_doc documents with
// value 1.
Result<FieldNormReader> phrase_fieldnorm_reader(const SegmentView& reader, Field field, bool scoring) {
  if (scoring) {
    auto norms = reader.fieldnorm_reader(field);
    if (!norms) return std::unexpected(std::move(norms.error()));
    if (*norms) return std::move(**norms);
  }
  return FieldNormReader::constant(reader.max_doc(), 1);
}

// Opens the postings in term order. A term missing from the segment's dictionary makes the whole
// result nullopt, since the phrase cannot match there. Dictionary and postings read failures are
// wrapped as io errors.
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

// Offset 0 here means each term's shift in PhraseScorer is the largest term offset minus its own
// offset.
Result<std::optional<PhraseScorer>> PhraseWeight::phrase_scorer(const SegmentView& reader, Score boost) const {
  auto parts = phrase_internal::open_phrase_parts(reader, phrase_terms_, bm25_weight_, boost);
  if (!parts) return std::unexpected(std::move(parts.error()));
  if (!*parts) return std::nullopt;
  return PhraseScorer(std::move((*parts)->postings), std::move((*parts)->bm25_weight), std::move((*parts)->field_norms),
                      slop_, 0);
}

Result<ScorerPtr> PhraseWeight::scorer(const SegmentView& reader, Score boost) const {
  return phrase_internal::boxed_scorer(phrase_scorer(reader, boost));
}

Result<Explanation> PhraseWeight::explain(const SegmentView& reader, DocId doc) const {
  return phrase_internal::explain_phrase(*this, reader, doc, bm25_weight_, "Phrase Scorer");
}

// The offsets are the term indices 0, 1, 2 and so on, so the terms must occur adjacent and in
// order, with slop 0. Fewer than two terms fails the check in new_with_offset_and_slop.
PhraseQuery PhraseQuery::from_terms(std::vector<Term> terms) {
  PhraseTerms with_offsets;
  with_offsets.reserve(terms.size());
  for (std::size_t i = 0; i < terms.size(); ++i) with_offsets.emplace_back(i, std::move(terms[i]));
  return new_with_offset_and_slop(std::move(with_offsets), 0);
}

PhraseQuery PhraseQuery::new_with_offset_and_slop(PhraseTerms terms, std::uint32_t slop) {
  common::check(terms.size() > 1, "A phrase query is required to have strictly more than one term.");
  const Field field = phrase_internal::sort_phrase_terms(terms);
  return PhraseQuery(field, std::move(terms), slop);
}

namespace phrase_internal {

Result<std::optional<PhraseParts>> open_phrase_parts(const SegmentView& reader, const PhraseTerms& terms,
                                                     const std::optional<Bm25Weight>& bm25_weight, Score boost) {
  std::optional<Bm25Weight> boosted;
  // The boost applies to a copy, so the weight's own BM25 stays unboosted for other segments.
  if (bm25_weight) boosted = bm25_weight->boost_by(boost);
  // Norms are opened before postings, so a norm error is reported even on a segment where a term
  // is missing.
  auto norms = phrase_fieldnorm_reader(reader, terms.front().second.field(), bm25_weight.has_value());
  if (!norms) return std::unexpected(std::move(norms.error()));
  auto postings = open_phrase_postings(reader, terms);
  if (!postings) return std::unexpected(std::move(postings.error()));
  if (!*postings) return std::nullopt;
  return PhraseParts{std::move(boosted), std::move(*norms), std::move(**postings)};
}

Field sort_phrase_terms(PhraseTerms& terms) {
  // Equal offsets keep their input order. The field is taken from the first term after sorting,
  // and every term is then checked against it.
  std::stable_sort(terms.begin(), terms.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  const Field field = terms.front().second.field();
  common::check(std::all_of(terms.begin(), terms.end(), [&](const auto& t) { return t.second.field() == field; }),
                "All terms from a phrase query must belong to the same field");
  return field;
}

Result<std::optional<Bm25Weight>> phrase_bm25_weight(const ScoringMode& mode, const PhraseTerms& terms) {
  const Bm25StatisticsProvider* statistics = mode.statistics();
  // No statistics means scoring is off; the result is an empty weight, not an error.
  if (statistics == nullptr) return std::optional<Bm25Weight>();
  std::vector<Term> plain;
  plain.reserve(terms.size());
  for (const auto& [offset, term] : terms) plain.push_back(term);
  auto weight = Bm25Weight::for_terms(*statistics, plain);
  if (!weight) return std::unexpected(std::move(weight.error()));
  return std::optional<Bm25Weight>(std::move(*weight));
}

}  // namespace phrase_internal

// Example: terms at offsets 0 and 2 give "[(0, A), (2, B)]", where A and B are each term's debug
// text, or empty when a term has none.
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
  // The size is checked first, then the positions; either failure stops before any BM25 statistics
  // are read.
  if (auto checked = check_query_size(cursor_count()); !checked) return std::unexpected(std::move(checked.error()));
  if (auto checked = check_positions_indexed(mode.schema(), field_); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  auto bm25 = phrase_internal::phrase_bm25_weight(mode, phrase_terms_);
  if (!bm25) return std::unexpected(std::move(bm25.error()));
  return std::make_unique<PhraseWeight>(phrase_terms_, std::move(*bm25), slop_);
}

}  // namespace sarvik
