#pragma once
// `AutomatonWeight`: the documents of every term of one field's dictionary
// that an automaton accepts, collected per segment into a bit set and scored
// with the boost alone. Also the helpers the other term-walking weights share.

#include <memory>
#include <optional>
#include <vector>

#include "sarvik/common/bitset.hpp"
#include "sarvik/query/simple_scorers.hpp"
#include "sarvik/query/weight.hpp"
#include "sarvik/termdict/term_dictionary.hpp"

namespace sarvik {

/// Sets in `docs` every document of the term `info` describes, reading its
/// postings with document ids only. A document id at or past the segment's
/// document count is damaged data and an error.
[[nodiscard]] Result<void> collect_term_docs(const InvertedIndexReader& inverted, const TermInfo& info,
                                             common::BitSet& docs);

/// Sets in `docs` every document of every term `stream` yields; stops at the
/// first `limit` terms when one is given.
template <fst::Automaton A>
[[nodiscard]] Result<void> collect_stream_docs(const InvertedIndexReader& inverted, TermStreamer<A>& stream,
                                               common::BitSet& docs, std::optional<std::uint64_t> limit = {}) {
  std::uint64_t processed = 0;
  while (stream.advance()) {
    if (limit && processed >= *limit) return {};
    if (auto collected = collect_term_docs(inverted, stream.value(), docs); !collected) return collected;
    ++processed;
  }
  if (stream.error()) return std::unexpected(SarvikError::io_error(*stream.error()));
  return {};
}

/// A constant scorer over the documents of a bit set.
[[nodiscard]] inline ScorerPtr const_bitset_scorer(common::BitSet docs, Score boost) {
  return std::make_unique<ConstScorer<BitSetDocSet>>(BitSetDocSet(std::move(docs)), boost);
}

/// The first key greater than every key starting with `prefix`; none when
/// there is no such key (an empty prefix or one of 0xFF bytes only).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> prefix_successor(std::span<const std::uint8_t> prefix);

/// Shares its automaton with the streams it opens; immutable.
template <fst::Automaton A>
class AutomatonWeight final : public Weight {
 public:
  AutomatonWeight(Field field, std::shared_ptr<const A> automaton,
                  std::optional<std::vector<std::uint8_t>> json_path_prefix = {})
      : field_(field), automaton_(std::move(automaton)), json_path_prefix_(std::move(json_path_prefix)) {}

  /// The bit set of the documents of the accepted terms.
  [[nodiscard]] Result<common::BitSet> matching_docs(const SegmentView& reader) const {
    common::BitSet docs = common::BitSet::with_max_value(reader.max_doc());
    auto inverted = reader.inverted_index(field_);
    if (!inverted) return std::unexpected(std::move(inverted.error()));
    auto builder = (*inverted)->terms().search(*automaton_);
    if (json_path_prefix_) {
      builder.ge(common::ByteSpan(*json_path_prefix_));
      if (auto upper = prefix_successor(*json_path_prefix_)) builder.lt(common::ByteSpan(*upper));
    }
    auto stream = builder.into_stream();
    if (!stream) return std::unexpected(SarvikError::io_error(std::move(stream.error())));
    if (auto collected = collect_stream_docs(**inverted, *stream, docs); !collected) {
      return std::unexpected(std::move(collected.error()));
    }
    return docs;
  }

  [[nodiscard]] Result<ScorerPtr> scorer(const SegmentView& reader, Score boost) const override {
    auto docs = matching_docs(reader);
    if (!docs) return std::unexpected(std::move(docs.error()));
    return const_bitset_scorer(std::move(*docs), boost);
  }

  /// "AutomatonScorer" of value 1.0; "Document does not exist" when the
  /// document does not match.
  [[nodiscard]] Result<Explanation> explain(const SegmentView& reader, DocId doc) const override {
    auto scorer = this->scorer(reader, 1.0f);
    if (!scorer) return std::unexpected(std::move(scorer.error()));
    if ((*scorer)->doc() > doc || (*scorer)->seek(doc) != doc) {
      return std::unexpected(SarvikError::invalid_argument("Document does not exist"));
    }
    return Explanation("AutomatonScorer", 1.0f);
  }

 private:
  Field field_;
  std::shared_ptr<const A> automaton_;
  std::optional<std::vector<std::uint8_t>> json_path_prefix_;
};

}  // namespace sarvik
