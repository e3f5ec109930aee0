#pragma once
// Tests' in-memory segments: documents given as token lists of one text
// field, written with the engine's postings serializer and read back.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../postings/postings_test_util.hpp"
#include "sarvik/fieldnorm/fieldnorm_code.hpp"
#include "sarvik/query/docset.hpp"
#include "sarvik/query/query.hpp"
#include "sarvik/query/searcher_view.hpp"
#include "sarvik/query/segment_view.hpp"
#include "sarvik/query/term/term_query.hpp"

namespace sarvik::testing {

inline const Field kBody = Field::from_field_id(0);

/// `count` documents of `min_len` to `max_len` words `prefix` + rank, the
/// rank r among `vocabulary` drawn Zipf-like, with weight 1 / (r + 1): the
/// first words fill many 128-document blocks, the last are rare.
inline std::vector<std::vector<std::string>> zipf_docs(std::mt19937& rng, std::size_t vocabulary, std::size_t count,
                                                       std::size_t min_len, std::size_t max_len,
                                                       std::string_view prefix = "w") {
  std::vector<double> weights(vocabulary);
  for (std::size_t r = 0; r < vocabulary; ++r) weights[r] = 1.0 / static_cast<double>(r + 1);
  std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
  std::vector<std::vector<std::string>> docs(count);
  for (auto& doc : docs) {
    const std::size_t len = min_len + rng() % (max_len - min_len + 1);
    for (std::size_t k = 0; k < len; ++k) {
      std::string word(prefix);
      word += std::to_string(pick(rng));
      doc.push_back(std::move(word));
    }
  }
  return docs;
}

/// One segment of the "body" field; `alive` (when given) marks deleted docs.
class MemorySegment final : public SegmentView {
 public:
  MemorySegment(const std::vector<std::vector<std::string>>& docs, bool fieldnorms = true,
                IndexRecordOption option = IndexRecordOption::WithFreqs)
      : max_doc_(static_cast<std::uint32_t>(docs.size())) {
    // Per term, (document, token positions in it).
    std::map<std::string, std::vector<std::pair<DocId, std::vector<std::uint32_t>>>> postings;
    Bytes norm_bytes;
    std::uint64_t tokens = 0;
    for (DocId d = 0; d < docs.size(); ++d) {
      std::map<std::string, std::vector<std::uint32_t>> tf;
      for (std::uint32_t p = 0; p < docs[d].size(); ++p) tf[docs[d][p]].push_back(p);
      for (auto& [term, positions] : tf) postings[term].emplace_back(d, std::move(positions));
      norm_bytes.push_back(length_to_fieldnorm_id(static_cast<std::uint32_t>(docs[d].size())));
      tokens += docs[d].size();
    }
    if (fieldnorms) norms_ = FieldNormReader::for_bytes(common::OwnedBytes(norm_bytes));
    auto serializer = files_.serializer(text_schema(option));
    auto field = serializer.new_field(kBody, tokens, norms_);
    EXPECT_TRUE(field);
    for (const auto& [term, list] : postings) {
      EXPECT_TRUE(field->new_term(key(term), static_cast<std::uint32_t>(list.size()), true));
      for (const auto& [doc, positions] : list) {
        // Positions are the tokens' indexes, written as gaps from the previous one.
        std::vector<std::uint32_t> deltas(positions.size());
        for (std::size_t k = 0; k < positions.size(); ++k) deltas[k] = positions[k] - (k ? positions[k - 1] : 0);
        field->write_doc(doc, static_cast<std::uint32_t>(positions.size()), deltas);
      }
      EXPECT_TRUE(field->close_term());
    }
    EXPECT_TRUE(std::move(*field).close());
    EXPECT_TRUE(std::move(serializer).close());
    reader_ = std::make_shared<const InvertedIndexReader>(files_.reader(kBody, option));
  }

  /// Marks `doc` deleted.
  void delete_doc(DocId doc) {
    if (!deleted_) deleted_ = common::BitSet::with_max_value_and_full(max_doc_);
    deleted_->remove(doc);
    alive_ = alive_bitset_of(*deleted_);
  }

  /// The alive set of `alive`, through the ".del" body it serializes to.
  static AliveBitSet alive_bitset_of(const common::BitSet& alive) {
    auto bytes = std::make_shared<Bytes>();
    MemoryFile out(bytes);
    EXPECT_TRUE(alive.serialize(out));
    auto set = AliveBitSet::open(common::OwnedBytes(*bytes), alive.max_value());
    EXPECT_TRUE(set);
    return *set;
  }

  [[nodiscard]] std::uint32_t max_doc() const override { return max_doc_; }
  [[nodiscard]] const AliveBitSet* alive_bitset() const override { return alive_ ? &*alive_ : nullptr; }
  [[nodiscard]] Result<std::shared_ptr<const InvertedIndexReader>> inverted_index(Field field) const override {
    if (field == kBody) return reader_;
    return std::make_shared<const InvertedIndexReader>(InvertedIndexReader::empty(IndexRecordOption::Basic));
  }
  [[nodiscard]] Result<std::optional<FieldNormReader>> fieldnorm_reader(Field field) const override {
    if (field == kBody) return norms_;
    return std::optional<FieldNormReader>();
  }

 private:
  std::uint32_t max_doc_;
  SegmentFiles files_;
  std::optional<FieldNormReader> norms_;
  std::shared_ptr<const InvertedIndexReader> reader_;
  std::optional<common::BitSet> deleted_;
  std::optional<AliveBitSet> alive_;
};

/// Splits on blanks.
inline std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == ' ') {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

inline std::vector<std::vector<std::string>> corpus(std::initializer_list<std::string_view> texts) {
  std::vector<std::vector<std::string>> docs;
  for (auto t : texts) docs.push_back(words(t));
  return docs;
}

inline Term body_term(std::string_view text) { return Term::from_field_text(kBody, text); }

/// A term query of the "body" field with frequencies.
inline QueryPtr body_term_query(std::string_view text) {
  return std::make_unique<TermQuery>(body_term(text), IndexRecordOption::WithFreqs);
}

/// The (document, score) pairs of the query's scorer on `segment` under
/// `mode`, in document order; none, and a test failure, when the weight or
/// the scorer fails.
inline std::vector<std::pair<DocId, Score>> scored_docs(const Query& query, const SegmentView& segment,
                                                        const ScoringMode& mode, Score boost = 1.0f) {
  auto weight = query.weight(mode);
  EXPECT_TRUE(weight) << (weight ? "" : weight.error().to_string());
  if (!weight) return {};
  auto scorer = (*weight)->scorer(segment, boost);
  EXPECT_TRUE(scorer);
  if (!scorer) return {};
  std::vector<std::pair<DocId, Score>> out;
  for_each_scorer(**scorer, [&](DocId d, Score s) { out.emplace_back(d, s); });
  return out;
}

}  // namespace sarvik::testing
