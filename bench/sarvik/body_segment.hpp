#pragma once
// The search benchmarks' material: the notes (a folder's or generated), and
// the index of one text field "body" written and read back in memory, seen
// as one segment without deletes.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_util.hpp"
#include "sarvik/directory/composite_file.hpp"
#include "sarvik/postings/inverted_index_reader.hpp"
#include "sarvik/postings/serializer.hpp"
#include "sarvik/query/searcher_view.hpp"
#include "sarvik/query/segment_view.hpp"
#include "sarvik/query/term/term_query.hpp"
#include "sarvik/schema/schema.hpp"

namespace sarvik_bench {

inline const sarvik::Field kBody = sarvik::Field::from_field_id(0);

/// A term query of the "body" field with frequencies.
inline sarvik::QueryPtr body_term_query(std::string_view text) {
  return std::make_unique<sarvik::TermQuery>(sarvik::Term::from_field_text(kBody, text),
                                             sarvik::IndexRecordOption::WithFreqs);
}

/// The ".md" files under the folder named by CORVEL_BENCH_CORPUS, else
/// 38,000 generated notes (about 55 MB) of Zipf-distributed words.
inline std::vector<std::string> load_notes() {
  std::vector<std::string> notes;
  if (const char* folder = std::getenv("CORVEL_BENCH_CORPUS")) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             folder, std::filesystem::directory_options::skip_permission_denied)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".md") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      notes.push_back(text.str());
    }
    if (!notes.empty()) return notes;
  }
  std::mt19937 rng(42);
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 30000; ++i) {
    std::string word = "w";  // appended, not concatenated: g++ 12 warns falsely on "w" + text
    word += std::to_string(i);
    vocabulary.push_back(std::move(word));
  }
  auto pick = zipf_ranks(vocabulary.size());
  for (int n = 0; n < 38000; ++n) {
    std::string note;
    const std::size_t target = 300 + rng() % 2600;
    while (note.size() < target) note.append(vocabulary[pick(rng)]).append(" ");
    notes.push_back(std::move(note));
  }
  return notes;
}

/// The schema and the read-back index of the field "body" (field 0).
struct BodyIndex {
  sarvik::Schema schema;
  sarvik::InvertedIndexReader reader;
};

/// Writes the "body" field of `option` in memory: `write_terms` is given the
/// field's serializer and writes every term, in order; then reads it back.
template <class WriteTerms>
BodyIndex write_body_index(sarvik::IndexRecordOption option, std::uint64_t total_tokens,
                           std::optional<sarvik::FieldNormReader> norms, WriteTerms&& write_terms) {
  sarvik::SchemaBuilder builder;
  sarvik::TextOptions text;
  text.indexing = sarvik::TextFieldIndexing{option, true, "default"};
  builder.add_field(sarvik::FieldEntry::new_text("body", text));
  sarvik::Schema schema = std::move(builder).build();
  std::vector<std::uint8_t> terms;
  std::vector<std::uint8_t> postings;
  std::vector<std::uint8_t> positions;
  const auto memory = [](std::vector<std::uint8_t>& out) {
    return sarvik::make_write_ptr(std::make_unique<MemoryFile>(&out));
  };
  sarvik::InvertedIndexSerializer serializer(memory(terms), memory(postings), memory(positions), schema);
  auto field = serializer.new_field(kBody, total_tokens, std::move(norms));
  write_terms(*field);
  (void)std::move(*field).close();
  (void)std::move(serializer).close();
  const auto sub = [](const std::vector<std::uint8_t>& file) {
    return *sarvik::CompositeFile::open(sarvik::common::FileSlice(file))->open_read(kBody);
  };
  auto dictionary = sarvik::TermDictionary::open(sub(terms));
  auto reader = sarvik::InvertedIndexReader::open(*dictionary, sub(postings), sub(positions), option);
  return BodyIndex{std::move(schema), std::move(*reader)};
}

/// Writes every term of `occurrences` (term text -> its (document,
/// position) pairs, both ascending, in term order) with its documents and
/// their positions, as gaps.
template <class Occurrences>
void write_positioned_terms(sarvik::FieldSerializer& field, const Occurrences& occurrences) {
  std::vector<std::uint32_t> deltas;
  for (const auto& [term, list] : occurrences) {
    std::uint32_t doc_freq = 0;
    for (std::size_t i = 0; i < list.size(); ++i) doc_freq += i == 0 || list[i].first != list[i - 1].first;
    (void)field.new_term(sarvik::common::ByteSpan(reinterpret_cast<const std::uint8_t*>(term.data()), term.size()),
                         doc_freq, true);
    for (std::size_t i = 0; i < list.size();) {
      const auto doc = list[i].first;
      deltas.clear();
      std::uint32_t previous = 0;
      for (; i < list.size() && list[i].first == doc; ++i) {
        deltas.push_back(list[i].second - previous);
        previous = list[i].second;
      }
      field.write_doc(doc, static_cast<std::uint32_t>(deltas.size()), deltas);
    }
    (void)field.close_term();
  }
}

/// One segment of the "body" field with its field norms, nothing deleted;
/// `open` fills it.
class BodySegment : public sarvik::SegmentView {
 public:
  std::uint32_t max_doc() const override { return max_doc_; }
  const sarvik::AliveBitSet* alive_bitset() const override { return nullptr; }
  sarvik::Result<std::shared_ptr<const sarvik::InvertedIndexReader>> inverted_index(sarvik::Field) const override {
    return reader_;
  }
  sarvik::Result<std::optional<sarvik::FieldNormReader>> fieldnorm_reader(sarvik::Field) const override {
    return norms_;
  }

  /// Writes the field (see `write_body_index`) with `max_doc_`, `norms_` set.
  template <class WriteTerms>
  void open(sarvik::IndexRecordOption option, std::uint64_t total_tokens, WriteTerms&& write_terms) {
    BodyIndex index = write_body_index(option, total_tokens, norms_, std::forward<WriteTerms>(write_terms));
    schema_ = std::move(index.schema);
    reader_ = std::make_shared<const sarvik::InvertedIndexReader>(std::move(index.reader));
  }

  std::uint32_t max_doc_ = 0;
  std::optional<sarvik::FieldNormReader> norms_;
  std::shared_ptr<const sarvik::InvertedIndexReader> reader_;
  std::optional<sarvik::Schema> schema_;
};

/// A `Segment` (a `BodySegment`) and a searcher over it alone.
template <class Segment>
struct SegmentSearcher {
  std::shared_ptr<Segment> segment = std::make_shared<Segment>();
  sarvik::SearcherView searcher{*segment->schema_, {segment}};
};

}  // namespace sarvik_bench
