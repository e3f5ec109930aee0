/*
 * Tests the indexing side of postings. Terms reach a field's PostingsWriter through subscribe or
 * index_text, which keep one recorder per term in the IndexingContext's term index and arena.
 * Segment::serialize then writes field norms for every document, runs serialize_postings into
 * in-memory files and returns them for reading back. The Recorders tests inspect a recorder's raw
 * stream in the arena. The others check term order, JSON path keys, dropping of long tokens and
 * document renumbering through what a reader returns.
 */
#include "sarvik/postings/postings_writer.hpp"

#include <gtest/gtest.h>

#include "postings_test_util.hpp"
#include "sarvik/fieldnorm/fieldnorm_writer.hpp"
#include "sarvik/core/log.hpp"
#include "sarvik/postings/per_field_postings_writer.hpp"
#include "sarvik/postings/recorder.hpp"

namespace sarvik {
namespace {

using testing::Bytes;
using testing::key;
using testing::SegmentFiles;

/// A token stream over given (text, position) pairs.
class ListTokenStream final : public tokenizer_api::TokenStream {
 public:
  explicit ListTokenStream(std::vector<std::pair<std::string, std::uint64_t>> tokens) : tokens_(std::move(tokens)) {}
  // Each call loads the next pair into the one shared token and returns false once the list is
  // used up; position_length is always 1.
  bool advance() override {
    if (next_ >= tokens_.size()) return false;
    token_.text = tokens_[next_].first;
    token_.position = tokens_[next_].second;
    token_.position_length = 1;
    ++next_;
    return true;
  }
  [[nodiscard]] const tokenizer_api::Token& token() const override { return token_; }
  [[nodiscard]] tokenizer_api::Token& token_mut() override { return token_; }

 private:
  std::vector<std::pair<std::string, std::uint64_t>> tokens_;
  std::size_t next_ = 0;
  tokenizer_api::Token token_;
};

/// A segment in memory: schema, writers and what serialization produced.
struct Segment {
  // schema is declared before writers, so it is already built when for_schema reads it; reordering
  // these members would break that.
  explicit Segment(Schema s) : schema(std::move(s)), writers(PerFieldPostingsWriter::for_schema(schema)) {}

  /// Serializes with field norms of `max_doc` documents (all id 1).
  SegmentFiles serialize(std::uint32_t max_doc, const DocIdMapping* mapping = nullptr) {
    // Every field of every document gets norm 1, so the norm readers opened below have an entry
    // for each of the max_doc ids.
    auto norms_file = std::make_shared<Bytes>();
    FieldNormsWriter norms = FieldNormsWriter::for_schema(schema);
    for (DocId d = 0; d < max_doc; ++d) {
      for (std::uint32_t f = 0; f < schema.num_fields(); ++f) norms.record(d, Field::from_field_id(f), 1);
    }
    EXPECT_TRUE(norms.serialize(FieldNormsSerializer(testing::memory_write(norms_file))));
    // The reader count must match the number of documents recorded above, which is why the same
    // max_doc is passed.
    auto readers = FieldNormReaders::open(common::FileSlice(*norms_file), max_doc);
    EXPECT_TRUE(readers);
    SegmentFiles files;
    auto serializer = files.serializer(schema);
    // A null mapping keeps document ids as they were subscribed; a given mapping renumbers them,
    // as the mapping test shows.
    EXPECT_TRUE(serialize_postings(ctx, schema, writers, *readers, mapping, serializer));
    // The serializer is closed before the files are returned, since the tests read them straight
    // away.
    EXPECT_TRUE(std::move(serializer).close());
    return files;
  }

  Schema schema;
  PerFieldPostingsWriter writers;
  // Shared by every field's writer: the term index, the arena behind the recorders and the JSON
  // path ids all live here.
  IndexingContext ctx;
};

/// Every key of a field's dictionary, in order.
std::vector<Bytes> dictionary_keys(const SegmentFiles& files, Field field) {
  std::vector<Bytes> keys;
  // An unbounded range streams every key of the field in dictionary order.
  auto stream = files.dictionary(field).range().into_stream();
  while (stream->advance()) keys.emplace_back(stream->key().begin(), stream->key().end());
  return keys;
}

struct Seen {
  DocId doc;
  std::uint32_t tf;
  std::vector<std::uint32_t> positions;
  // Defaulted equality lets whole vectors of Seen be compared in one EXPECT_EQ.
  friend bool operator==(const Seen&, const Seen&) = default;
};

std::vector<Seen> read_term(const SegmentFiles& files, Field field, IndexRecordOption option, common::ByteSpan term) {
  // The outer result carries an I/O error; the inner optional is empty when the term is absent.
  // The check requires both to be present.
  auto postings = files.reader(field, option).read_postings(term, option);
  EXPECT_TRUE(postings && postings->has_value());
  std::vector<Seen> seen;
  // Walks from the current document until DOC_ID_END, keeping each document's frequency and
  // positions; the positions list is empty when the option records none.
  for (DocId d = (*postings)->doc(); d != DOC_ID_END; d = (*postings)->advance()) {
    Seen s{d, (*postings)->term_frequency(), {}};
    (*postings)->positions(s.positions);
    seen.push_back(s);
  }
  return seen;
}

Term text_term(Field field, std::string_view text) { return Term::from_field_text(field, text); }

TEST(Recorders, StreamsHoldDeltasFrequenciesAndPositions) {
  const Field f = Field::from_field_id(0);
  // The same subscriptions are run under both options, and each option stores a different recorder
  // type.
  for (IndexRecordOption option : {IndexRecordOption::WithFreqsAndPositions, IndexRecordOption::WithFreqs}) {
    Segment segment(testing::text_schema(option));
    PostingsWriter& writer = segment.writers.get_for_field_mut(f);
    const Term term = text_term(f, "x");
    // Doc 5 gets three occurrences at 0, 4 and 9, and doc 7 one at 2, so four tokens are counted
    // whatever the option.
    for (std::uint32_t pos : {0u, 4u, 9u}) writer.subscribe(5, pos, term, segment.ctx);
    writer.subscribe(7, 2, term, segment.ctx);
    EXPECT_EQ(writer.total_num_tokens(), 4u);

    Bytes stream;
    if (option == IndexRecordOption::WithFreqsAndPositions) {
      // The recorder is found by the term's serialized bytes, and its type must match the field's
      // record option.
      const auto rec = segment.ctx.term_index.get<TfAndPositionRecorder>(term.serialized_term());
      ASSERT_TRUE(rec);
      rec->stack.read_to_end(segment.ctx.arena, stream);
      // The stream is compared byte for byte, so any change in the recorder's encoding shows up
      // here.
      EXPECT_EQ(stream, (Bytes{0x85, 0x81, 0x85, 0x8A, 0x80, 0x82, 0x83}));
      // Two distinct documents, 5 and 7, carry the term.
      EXPECT_EQ(rec->term_doc_count, 2u);
    } else {
      const auto rec = segment.ctx.term_index.get<TermFrequencyRecorder>(term.serialized_term());
      ASSERT_TRUE(rec);
      rec->stack.read_to_end(segment.ctx.arena, stream);
      EXPECT_EQ(stream, (Bytes{0x85, 0x83, 0x82}));
      // 1 matches doc 7's single occurrence; doc 7 is the last document subscribed.
      EXPECT_EQ(rec->current_tf, 1u);
    }
    // max_doc 8 covers ids 5 and 7, so both documents have norms.
    const SegmentFiles files = segment.serialize(8);
    // Without positions the reader still gives each frequency, but empty position lists.
    const bool positions = option == IndexRecordOption::WithFreqsAndPositions;
    EXPECT_EQ(read_term(files, f, option, key("x")),
              (std::vector<Seen>{{5, 3, positions ? std::vector<std::uint32_t>{0, 4, 9} : std::vector<std::uint32_t>{}},
                                 {7, 1, positions ? std::vector<std::uint32_t>{2} : std::vector<std::uint32_t>{}}}));
  }
}

TEST(Recorders, DocIdStreamIsDeltasOnly) {
  const Field f = Field::from_field_id(0);
  Segment segment(testing::text_schema(IndexRecordOption::Basic));
  PostingsWriter& writer = segment.writers.get_for_field_mut(f);
  const Term term = text_term(f, "x");
  writer.subscribe(3, 0, term, segment.ctx);
  writer.subscribe(3, 1, term, segment.ctx);
  // Doc 3 is subscribed twice, then doc 10 once, under Basic, which keeps documents only.
  writer.subscribe(10, 0, term, segment.ctx);
  Bytes stream;
  segment.ctx.term_index.get<DocIdRecorder>(term.serialized_term())->stack.read_to_end(segment.ctx.arena, stream);
  EXPECT_EQ(stream, (Bytes{0x83, 0x87}));
}

TEST(PostingsWriter, IndexTextGivesValuesConsecutivePositionRangesAndDropsLongTokens) {
  const Field f = Field::from_field_id(0);
  Segment segment(testing::text_schema(IndexRecordOption::WithFreqsAndPositions));
  PostingsWriter& writer = segment.writers.get_for_field_mut(f);
  std::vector<std::string> warnings;
  // Warnings are captured through a temporary sink; the old sink is put back before any assertion,
  // so later tests log as before.
  auto previous = log::set_sink([&](const log::Record& r) {
    if (r.level == log::Level::Warn) warnings.emplace_back(r.message);
  });
  // Starts as the field prefix with no text; index_text appends each token's text and cuts the
  // buffer back afterwards.
  Term buffer = Term::from_field_text(f, "");
  FieldPositionState state;
  ListTokenStream first({{"a", 0}, {"b", 1}});
  writer.index_text(0, first, buffer, segment.ctx, state);
  // 65,531 bytes is one over the 65,530 limit named in the warning and is dropped; 65,530 bytes is
  // exactly the limit and is kept.
  ListTokenStream second({{"a", 0}, {std::string(65'531, 'z'), 1}, {std::string(65'530, 'y'), 2}});
  // Same document, second value: per the expected positions, this value starts at 3. So "a" lands
  // at 0+3, the dropped token would be at 4, and "y" lands at 2+3=5.
  writer.index_text(0, second, buffer, segment.ctx, state);
  log::set_sink(previous);
  // The state ends at {4, 7}. 4 equals the kept tokens a, b, a and y, and 7 lies past y's position
  // 5.
  EXPECT_EQ(state, (FieldPositionState{4, 7}));
  EXPECT_TRUE(buffer.is_empty()) << "the buffer is cut back to its prefix";
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "A token exceeding MAX_TOKEN_LEN (65531>65530) was dropped. Search for MAX_TOKEN_LEN in the "
            "documentation for more information.");
  EXPECT_EQ(writer.total_num_tokens(), 4u);
  // One document, id 0, is enough for norms here.
  const SegmentFiles files = segment.serialize(1);
  EXPECT_EQ(read_term(files, f, IndexRecordOption::WithFreqsAndPositions, key("a")),
            (std::vector<Seen>{{0, 2, {0, 3}}}));
  EXPECT_EQ(read_term(files, f, IndexRecordOption::WithFreqsAndPositions, key(std::string(65'530, 'y'))),
            (std::vector<Seen>{{0, 1, {5}}}));
  // The token count survives serialization and matches the writer's four.
  EXPECT_EQ(files.reader(f, IndexRecordOption::WithFreqsAndPositions).total_num_tokens(), 4u);
}

TEST(SerializePostings, SortsTermsPerFieldAndSkipsFieldsWithoutTerms) {
  SchemaBuilder builder;
  const Field a = builder.add_field(FieldEntry::new_text("a", testing::text_options(IndexRecordOption::WithFreqs)));
  // This field never receives a term.
  const Field empty = builder.add_field(FieldEntry::new_text("empty", testing::text_options(IndexRecordOption::Basic)));
  const Field b = builder.add_field(FieldEntry::new_text("b", testing::text_options(IndexRecordOption::Basic)));
  Segment segment(std::move(builder).build());
  // The words come unsorted and "apple" appears twice. Field a gets them all in doc 0, field b in
  // doc 1.
  for (std::string_view word : {"pear", "apple", "fig", "apple", "app"}) {
    segment.writers.get_for_field_mut(a).subscribe(0, 0, text_term(a, word), segment.ctx);
    segment.writers.get_for_field_mut(b).subscribe(1, 0, text_term(b, word), segment.ctx);
  }
  const SegmentFiles files = segment.serialize(2);
  // Keys are in byte order with the duplicate merged; "app" sorts before "apple" as its prefix.
  const std::vector<Bytes> expected = {testing::Bytes{'a', 'p', 'p'}, Bytes{'a', 'p', 'p', 'l', 'e'},
                                       Bytes{'f', 'i', 'g'}, Bytes{'p', 'e', 'a', 'r'}};
  EXPECT_EQ(dictionary_keys(files, a), expected);
  EXPECT_EQ(dictionary_keys(files, b), expected);
  // A field with no terms gets no postings sub-file at all.
  EXPECT_FALSE(SegmentFiles::sub_file(files.postings, empty).has_value());
  // The two "apple" subscriptions in doc 0 give a frequency of 2 under WithFreqs.
  EXPECT_EQ(read_term(files, a, IndexRecordOption::WithFreqs, key("apple")), (std::vector<Seen>{{0, 2, {}}}));
}

Term json_term(Field field, std::uint32_t path_id, Type type) {
  Term term = Term::from_field_text(field, "");
  // Resets the term to the Json type for this field before the path is appended.
  term.clear_with_field_and_type(Type::Json, field);
  // The path id is written as four bytes, most significant first, followed by a one-byte type
  // code.
  const std::uint8_t id[4] = {static_cast<std::uint8_t>(path_id >> 24), static_cast<std::uint8_t>(path_id >> 16),
                              static_cast<std::uint8_t>(path_id >> 8), static_cast<std::uint8_t>(path_id)};
  term.append_bytes(std::span<const std::uint8_t>(id, 4));
  const std::uint8_t code = to_code(type);
  term.append_bytes(std::span<const std::uint8_t>(&code, 1));
  return term;
}

TEST(SerializePostings, JsonTermsBecomePathKeysInKeyOrder) {
  SchemaBuilder builder;
  JsonObjectOptions options;
  options.indexing = TextFieldIndexing{IndexRecordOption::WithFreqs, true, "default"};
  const Field j = builder.add_field(FieldEntry("j", FieldType::json_object(options)));
  Segment segment(std::move(builder).build());
  PostingsWriter& writer = segment.writers.get_for_field_mut(j);
  auto& paths = segment.ctx.path_to_unordered_id;
  // Paths seen in this order; "a\0b" is keyed as "a0b" and sorts after "a0".
  const std::uint32_t k = paths.get_or_allocate_unordered_id("k");
  const std::uint32_t a_nul_b = paths.get_or_allocate_unordered_id(std::string_view("a\0b", 3));
  const std::uint32_t a0 = paths.get_or_allocate_unordered_id("a0");
  // "a\0" and "a0\0..." would collide once the 0x00 is written as '0': one path.
  EXPECT_EQ(paths.get_or_allocate_unordered_id(std::string_view("a\0", 2)), a0);

  Term text = json_term(j, k, Type::Str);
  FieldPositionState state;
  ListTokenStream tokens({{"hello", 0}});
  // The term already holds path k and the string type, so "hello" is appended after them.
  writer.index_text(2, tokens, text, segment.ctx, state);
  Term number = json_term(j, k, Type::U64);
  // Eight bytes holding 7 with the most significant byte first, appended after the U64 type code.
  const std::uint8_t seven[8] = {0, 0, 0, 0, 0, 0, 0, 7};
  number.append_bytes(std::span<const std::uint8_t>(seven, 8));
  writer.subscribe(2, 0, number, segment.ctx);
  writer.subscribe(4, 0, number, segment.ctx);
  Term in_a0 = json_term(j, a0, Type::Str);
  in_a0.append_bytes(std::string_view("x"));
  writer.subscribe(1, 0, in_a0, segment.ctx);
  Term in_a_nul_b = json_term(j, a_nul_b, Type::Str);
  in_a_nul_b.append_bytes(std::string_view("x"));
  writer.subscribe(3, 0, in_a_nul_b, segment.ctx);

  const SegmentFiles files = segment.serialize(5);
  auto as_bytes = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  // Each key is the path text, a 0x00 byte, a one-byte type code, then the value bytes. Sorted,
  // "a0" comes before "a0b", which comes before "k".
  const std::vector<Bytes> expected = {
      as_bytes(std::string_view("a0\0sx", 5)),
      as_bytes(std::string_view("a0b\0sx", 6)),
      as_bytes(std::string_view("k\0shello", 8)),
      as_bytes(std::string_view("k\0u\0\0\0\0\0\0\0\x07", 11)),
  };
  EXPECT_EQ(dictionary_keys(files, j), expected);
  // The text term has frequencies, the number term documents only.
  EXPECT_EQ(read_term(files, j, IndexRecordOption::WithFreqs, expected[2]), (std::vector<Seen>{{2, 1, {}}}));
  EXPECT_EQ(read_term(files, j, IndexRecordOption::WithFreqs, expected[3]),
            (std::vector<Seen>{{2, 1, {}}, {4, 1, {}}}));
  // Five tokens in all: "hello" once, the number twice, and one each under a0 and "a\0b".
  EXPECT_EQ(files.reader(j, IndexRecordOption::WithFreqs).total_num_tokens(), 5u);
}

TEST(SerializePostings, DocIdMappingRenumbersAndReordersDocuments) {
  const Field f = Field::from_field_id(0);
  Segment segment(testing::text_schema(IndexRecordOption::WithFreqsAndPositions));
  PostingsWriter& writer = segment.writers.get_for_field_mut(f);
  const Term term = text_term(f, "x");
  // Old doc 1 has the term at positions 4 and 6, and old doc 3 at position 2.
  writer.subscribe(1, 4, term, segment.ctx);
  writer.subscribe(1, 6, term, segment.ctx);
  writer.subscribe(3, 2, term, segment.ctx);
  // New order: old 3, old 2, old 1, old 0.
  const DocIdMapping mapping = DocIdMapping::from_new_id_to_old_id({3, 2, 1, 0});
  // After renumbering, old 3 becomes new 0 and old 1 becomes new 2, so the postings come out in
  // new-id order.
  const SegmentFiles files = segment.serialize(4, &mapping);
  EXPECT_EQ(read_term(files, f, IndexRecordOption::WithFreqsAndPositions, key("x")),
            (std::vector<Seen>{{0, 1, {2}}, {2, 2, {4, 6}}}));
}

TEST(DocIdMapping, BuildsTheInverse) {
  // Index i holds the old id of new document i. So new 0 is old 2, new 1 is old 0 and new 2 is old
  // 1, which gives old-to-new {1, 2, 0}.
  const DocIdMapping mapping = DocIdMapping::from_new_id_to_old_id({2, 0, 1});
  EXPECT_EQ(std::vector<DocId>(mapping.old_to_new_ids().begin(), mapping.old_to_new_ids().end()),
            (std::vector<DocId>{1, 2, 0}));
  EXPECT_EQ(mapping.get_old_doc_id(0), 2u);
  EXPECT_EQ(mapping.get_new_doc_id(2), 0u);
  // An empty list gives a mapping with no ids either way.
  const DocIdMapping empty = DocIdMapping::from_new_id_to_old_id({});
  EXPECT_EQ(empty.num_new_doc_ids(), 0u);
  EXPECT_EQ(empty.num_old_doc_ids(), 0u);
}

TEST(PathToUnorderedId, IdsInFirstSeenOrderRanksInByteOrder) {
  PathToUnorderedId paths;
  // Ids are handed out in first-seen order, and asking again for "xy" returns its existing id.
  EXPECT_EQ(paths.get_or_allocate_unordered_id("y"), 0u);
  EXPECT_EQ(paths.get_or_allocate_unordered_id("xy"), 1u);
  EXPECT_EQ(paths.get_or_allocate_unordered_id("x"), 2u);
  EXPECT_EQ(paths.get_or_allocate_unordered_id("xy"), 1u);
  // The ranks follow byte order x < xy < y. So id 0 ("y") ranks 2, id 1 ("xy") ranks 1 and id 2
  // ("x") ranks 0.
  EXPECT_EQ(paths.unordered_id_to_ordered_id(), (std::vector<std::uint32_t>{2, 1, 0}));
  EXPECT_EQ(paths.ordered_id_to_path(), (std::vector<std::string>{"x", "xy", "y"}));
  // Bytes above 0x7F sort after ASCII.
  (void)paths.get_or_allocate_unordered_id("\xC3\xA9");
  EXPECT_EQ(paths.ordered_id_to_path().back(), "\xC3\xA9");
}

}  // namespace
}  // namespace sarvik
