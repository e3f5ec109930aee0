/*
 * TermQuery turns one term into a TermWeight, which builds a TermScorer per segment over the
 * term's postings and field norms. When the scoring mode has statistics, the weight carries a BM25
 * similarity computed from them and the query's record option. Otherwise it uses a fixed "<no
 * score>" weight, Basic records and constant norms. Every entry point goes through
 * specialized_scorer, except count on a segment with no deletions, which reads the document
 * frequency from the term dictionary.
 */
#include "sarvik/query/term/term_query.hpp"

#include "corvel/debug_quote.hpp"
#include "sarvik/query/block_wand.hpp"

namespace sarvik {

// Used when scoring is disabled: an idf explanation labelled "<no score>" with weight 1.
Bm25Weight no_score_weight() { return Bm25Weight::with_idf_explanation(Explanation("<no score>", 1.0f), 1.0f); }

Result<TermScorer> TermWeight::specialized_scorer(const SegmentView& reader, Score boost) const {
  const Field field = term_.field();
  auto inverted = reader.inverted_index(field);
  if (!inverted) return std::unexpected(std::move(inverted.error()));
  std::optional<FieldNormReader> norms;
  // Norms are read from the segment only when scoring is enabled.
  if (scoring_enabled_) {
    auto found = reader.fieldnorm_reader(field);
    if (!found) return std::unexpected(std::move(found.error()));
    norms = std::move(*found);
  }
  // When scoring is disabled, every document up to max_doc gets norm 1, so the scorer always has
  // norms.
  if (!norms) norms = FieldNormReader::constant(reader.max_doc(), 1);
  Bm25Weight similarity = similarity_.boost_by(boost);
  auto info = (*inverted)->terms().get(term_.serialized_value_bytes());
  if (!info) return std::unexpected(SarvikError(std::move(info.error())));
  // A term absent from this segment gives a scorer over empty postings, which matches nothing,
  // rather than an error.
  if (!*info) return TermScorer(SegmentPostings::empty(), std::move(*norms), std::move(similarity));
  auto postings = (*inverted)->read_postings_from_terminfo(**info, record_option_);
  if (!postings) return std::unexpected(SarvikError(std::move(postings.error())));
  // The field's average length in this segment, as its postings writer
  // computed it when choosing the block-max pairs.
  const float segment_average = norms->doc_count() == 0
                                    ? 0.0f
                                    : static_cast<float>((*inverted)->total_num_tokens()) /
                                          static_cast<float>(norms->doc_count());
  return TermScorer(std::move(*postings), std::move(*norms), std::move(similarity), segment_average);
}

Result<ScorerPtr> TermWeight::scorer(const SegmentView& reader, Score boost) const {
  auto scorer = specialized_scorer(reader, boost);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  return std::make_unique<TermScorer>(std::move(*scorer));
}

Result<Explanation> TermWeight::explain(const SegmentView& reader, DocId doc) const {
  auto scorer = specialized_scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  // A scorer already past doc, or a seek that lands elsewhere, means doc does not match.
  if (scorer->doc() > doc || scorer->seek(doc) != doc) return std::unexpected(no_match_error(doc));
  Explanation explanation = scorer->explain();
  // A term without debug text is labelled with an empty string.
  explanation.add_context("Term=" + term_.debug_text().value_or(""));
  return explanation;
}

Result<std::uint32_t> TermWeight::count(const SegmentView& reader) const {
  // With deletions, the postings must be walked so that deleted documents are left out of the
  // count.
  if (const AliveBitSet* alive = reader.alive_bitset()) {
    auto scorer = specialized_scorer(reader, 1.0f);
    if (!scorer) return std::unexpected(std::move(scorer.error()));
    return scorer->count(*alive);
  }
  auto inverted = reader.inverted_index(term_.field());
  if (!inverted) return std::unexpected(std::move(inverted.error()));
  auto info = (*inverted)->terms().get(term_.serialized_value_bytes());
  if (!info) return std::unexpected(SarvikError(std::move(info.error())));
  // With no alive bitset, the dictionary's doc_freq is the count, and no postings are read. An
  // absent term counts 0.
  return *info ? (*info)->doc_freq : 0u;
}

Result<void> TermWeight::for_each(const SegmentView& reader, const ScoredDocCallback& callback) const {
  auto scorer = specialized_scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  for_each_scorer(*scorer, callback);
  return {};
}

Result<void> TermWeight::for_each_no_score(const SegmentView& reader, const DocsCallback& callback) const {
  auto scorer = specialized_scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  buffered_docset_loop(*scorer, callback);
  return {};
}

Result<void> TermWeight::for_each_pruning(Score threshold, const SegmentView& reader,
                                          const PruningCallback& callback) const {
  auto scorer = specialized_scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  // The scorer is moved into block_wand_single_scorer together with the threshold, instead of
  // going through the generic pruning loop.
  block_wand_single_scorer(std::move(*scorer), threshold, callback);
  return {};
}

std::string TermQuery::debug_string() const { return "TermQuery(" + term_.debug_text().value_or("") + ")"; }

Result<TermWeight> TermQuery::specialized_weight(const ScoringMode& mode) const {
  const FieldEntry& entry = mode.schema().get_field_entry(term_.field());
  // Only indexed fields have an inverted index to look the term up in, and the error quotes the
  // field name.
  if (!entry.is_indexed()) {
    return std::unexpected(SarvikError::schema_error("Field " + corvel::debug_quote(entry.name()) + " is not indexed."));
  }
  if (const Bm25StatisticsProvider* statistics = mode.statistics()) {
    // BM25 statistics are computed over a span holding just this one term.
    auto similarity = Bm25Weight::for_terms(*statistics, std::span<const Term>(&term_, 1));
    if (!similarity) return std::unexpected(std::move(similarity.error()));
    return TermWeight(term_, record_option_, std::move(*similarity), true);
  }
  // With scoring disabled, the record option is forced to Basic whatever the query asked for.
  return TermWeight(term_, IndexRecordOption::Basic, no_score_weight(), false);
}

Result<WeightPtr> TermQuery::weight(const ScoringMode& mode) const {
  auto weight = specialized_weight(mode);
  if (!weight) return std::unexpected(std::move(weight.error()));
  return std::make_unique<TermWeight>(std::move(*weight));
}

}  // namespace sarvik
