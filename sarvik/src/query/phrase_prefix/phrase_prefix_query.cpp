/*
 * Builds phrase prefix queries, whose last term is matched as a prefix, and their weights. The
 * query sorts terms by offset and splits off the last term as the prefix. Its weight method turns
 * a prefix-only query into a capped range query and otherwise creates a PhrasePrefixWeight. Per
 * segment, that weight opens the exact terms the way a phrase does, plus up to max_expansions
 * postings of dictionary terms that start with the prefix, and passes them all to a
 * PhrasePrefixScorer.
 */
#include "sarvik/query/phrase_prefix/phrase_prefix_query.hpp"

#include "query/phrase/phrase_internal.hpp"
#include "sarvik/common/panic.hpp"
#include "sarvik/query/fuzzy/automaton_weight.hpp"
#include "sarvik/query/range/range_query.hpp"

namespace sarvik {

Result<FieldNormReader> PhrasePrefixWeight::fieldnorm_reader(const SegmentView& reader) const {
  return phrase_fieldnorm_reader(reader, phrase_terms_.front().second.field(), bm25_weight_.has_value());
}

Result<std::optional<PhrasePrefixScorer>> PhrasePrefixWeight::phrase_scorer(const SegmentView& reader,
                                                                            Score boost) const {
  auto parts = phrase_internal::open_phrase_parts(reader, phrase_terms_, bm25_weight_, boost);
  if (!parts) return std::unexpected(std::move(parts.error()));
  // A missing exact term means no scorer, and the expansions are never read.
  if (!*parts) return std::nullopt;

  // The expansions: the first terms in byte order from the prefix up to its
  // successor.
  const Term& prefix = prefix_.second;
  auto inverted = reader.inverted_index(prefix.field());
  if (!inverted) return std::unexpected(std::move(inverted.error()));
  const auto prefix_bytes = prefix.serialized_value_bytes();
  auto builder = (*inverted)->terms().range();
  builder.ge(common::ByteSpan(prefix_bytes));
  const auto upper = prefix_successor(prefix_bytes);
  // When the prefix has no successor, the range has no upper bound.
  if (upper) builder.lt(common::ByteSpan(*upper));
  auto stream = builder.into_stream();
  if (!stream) return std::unexpected(SarvikError::io_error(std::move(stream.error())));
  std::vector<SegmentPostings> expansions;
  // Stops at max_expansions_ terms even when more terms match; a limit of 0 opens none.
  while (expansions.size() < max_expansions_ && stream->advance()) {
    auto opened = (*inverted)->read_postings_from_terminfo(stream->value(), IndexRecordOption::WithFreqsAndPositions);
    if (!opened) return std::unexpected(SarvikError::io_error(std::move(opened.error())));
    expansions.push_back(std::move(*opened));
  }
  // The stream error is checked after the loop, since advance returning false may come from a read
  // failure rather than the end.
  if (stream->error()) return std::unexpected(SarvikError::io_error(*stream->error()));
  // The prefix's offset is handed to the scorer so its expansions can be placed relative to the
  // exact terms.
  return std::optional<PhrasePrefixScorer>(std::in_place, std::move((*parts)->postings),
                                           std::move((*parts)->bm25_weight), std::move((*parts)->field_norms),
                                           std::move(expansions), prefix_.first);
}

Result<ScorerPtr> PhrasePrefixWeight::scorer(const SegmentView& reader, Score boost) const {
  return phrase_internal::boxed_scorer(phrase_scorer(reader, boost));
}

Result<Explanation> PhrasePrefixWeight::explain(const SegmentView& reader, DocId doc) const {
  return phrase_internal::explain_phrase(*this, reader, doc, bm25_weight_, "Phrase Prefix Scorer");
}

PhrasePrefixQuery PhrasePrefixQuery::new_with_offset(PhraseTerms terms) {
  // A single term is accepted here; it becomes the prefix and leaves no phrase terms.
  common::check(!terms.empty(), "A phrase prefix query is required to have at least one term.");
  const Field field = phrase_internal::sort_phrase_terms(terms);
  // After sorting, the term with the highest offset is the prefix.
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
  if (auto checked = check_query_size(cursor_count()); !checked) return std::unexpected(std::move(checked.error()));
  const Schema& schema = mode.schema();
  if (phrase_terms_.empty()) {
    // A prefix alone is no phrase: every term from the prefix up to its
    // successor, capped like the expansions.
    const Term& prefix = prefix_.second;
    // Byte 4 of the serialized term is read as the type code, and an unknown code fails the check.
    const std::optional<Type> type = type_from_code(prefix.serialized_term()[4]);
    common::check(type.has_value(), "The term has an invalid type code");
    const auto bytes = prefix.serialized_value_bytes();
    const auto successor = prefix_successor(bytes);
    ByteBound upper = successor ? ByteBound::excluded(*successor) : ByteBound::unbounded();
    // The range includes the prefix bytes, excludes the successor, and is capped at
    // max_expansions_.
    const RangeQuery range(schema.get_field_entry(field_).name(), *type, ByteBound::included(bytes),
                           std::move(upper), max_expansions_);
    return range.weight(mode);
  }
  // The positions check runs only when there are phrase terms to match.
  if (auto checked = check_positions_indexed(schema, field_); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  auto bm25 = phrase_internal::phrase_bm25_weight(mode, phrase_terms_);
  if (!bm25) return std::unexpected(std::move(bm25.error()));
  return std::make_unique<PhrasePrefixWeight>(phrase_terms_, prefix_, std::move(*bm25), max_expansions_);
}

}  // namespace sarvik
