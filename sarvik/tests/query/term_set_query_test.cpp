/*
 * Tests TermSetQuery, which matches a document holding any member term, possibly across several
 * fields, always with scoring disabled. TwoFieldSegment joins two single-field in-memory segments
 * so that "title" terms are answered by the second one. A further test checks that a set
 * containing a non-indexed field is refused. The last test walks SetDfaWrapper, the automaton
 * built from an fst map of member keys, byte by byte.
 */
#include "sarvik/query/term_set/term_set_query.hpp"

#include <gtest/gtest.h>

#include "memory_segment.hpp"

namespace sarvik {
namespace {

using testing::corpus;
using testing::MemorySegment;

// Field ids follow the order fields are added in term_set_schema: body 0, title 1, note 2.
const Field kTitle = Field::from_field_id(1);
const Field kNote = Field::from_field_id(2);

// "body" and "title" indexed, "note" stored only.
const Schema& term_set_schema() {
  // The immediately invoked lambda builds the schema once, on first use.
  static const Schema s = [] {
    SchemaBuilder builder;
    builder.add_field(FieldEntry::new_text("body", testing::text_options(IndexRecordOption::WithFreqs)));
    builder.add_field(FieldEntry::new_text("title", testing::text_options(IndexRecordOption::WithFreqs)));
    TextOptions stored;
    stored.stored = true;
    builder.add_field(FieldEntry::new_text("note", stored));
    return std::move(builder).build();
  }();
  return s;
}

// Two one-field segments of equal length seen as one segment of two fields.
class TwoFieldSegment final : public SegmentView {
 public:
  // Document counts come from `body` only, so both lists are given the same length.
  TwoFieldSegment(std::initializer_list<std::string_view> body, std::initializer_list<std::string_view> title)
      : body_(corpus(body)), title_(corpus(title)) {}

  [[nodiscard]] std::uint32_t max_doc() const override { return body_.max_doc(); }
  // No alive bitset: every document counts as live.
  [[nodiscard]] const AliveBitSet* alive_bitset() const override { return nullptr; }
  // Each MemorySegment indexes its corpus under kBody, so title lookups are redirected to that
  // field of `title_`; any other field goes to `body_`.
  [[nodiscard]] Result<std::shared_ptr<const InvertedIndexReader>> inverted_index(Field field) const override {
    if (field == kTitle) return title_.inverted_index(testing::kBody);
    return body_.inverted_index(field);
  }
  // No field norms for any field; scoring is disabled in these tests anyway.
  [[nodiscard]] Result<std::optional<FieldNormReader>> fieldnorm_reader(Field) const override {
    return std::optional<FieldNormReader>();
  }

 private:
  MemorySegment body_;
  MemorySegment title_;
};

Term body(std::string_view text) { return Term::from_field_text(testing::kBody, text); }
Term title(std::string_view text) { return Term::from_field_text(kTitle, text); }

// Scores with scoring disabled under the three-field schema, at the given boost.
std::vector<std::pair<DocId, Score>> term_set_scored(const Query& query, const SegmentView& segment, Score boost) {
  return testing::scored_docs(query, segment, ScoringMode::disabled(term_set_schema()), boost);
}

std::vector<DocId> term_set_docs(const Query& query, const SegmentView& segment) {
  std::vector<DocId> out;
  for (const auto& [doc, score] : term_set_scored(query, segment, 1.0f)) out.push_back(doc);
  return out;
}

TEST(TermSetQuery, MatchesAnyMemberOfOneField) {
  const TwoFieldSegment segment({"apple pie", "apples", "banana", "app", "cherry apple", "x"},
                                {"-", "-", "-", "-", "-", "-"});
  // Only exact terms match: documents 0 "apple pie", 2 "banana" and 4 "cherry apple"; "apples" and
  // "app" do not.
  EXPECT_EQ(term_set_docs(TermSetQuery({body("apple"), body("banana")}), segment), (std::vector<DocId>{0, 2, 4}));
  // Prefixes and extensions of members are not members.
  EXPECT_EQ(term_set_docs(TermSetQuery({body("appl"), body("bananas")}), segment), std::vector<DocId>{});
  // A member given twice matches as once; order does not matter.
  EXPECT_EQ(term_set_docs(TermSetQuery({body("x"), body("app"), body("x")}), segment), (std::vector<DocId>{3, 5}));
  // Members absent from the dictionary, and the empty set, match nothing.
  EXPECT_EQ(term_set_docs(TermSetQuery({body("zzz"), body("0")}), segment), std::vector<DocId>{});
  // An empty set is accepted and matches nothing.
  EXPECT_EQ(term_set_docs(TermSetQuery({}), segment), std::vector<DocId>{});
  // One field scores the boost.
  for (const auto& [doc, score] : term_set_scored(TermSetQuery({body("apple")}), segment, 2.0f)) EXPECT_EQ(score, 2.0f);
}

TEST(TermSetQuery, SpansFieldsWithScoreOne) {
  // Body "a" hits document 0, title "z" hits 1, title "a" hits 2 and body "d" hits 3. Each
  // document appears once, and with two fields the score stays 1 despite the boost of 3.
  const TwoFieldSegment segment({"a", "b", "c", "d"}, {"b", "z", "a", "c"});
  const TermSetQuery query({body("a"), title("a"), body("d"), title("z")});
  const auto hits = term_set_scored(query, segment, 3.0f);
  ASSERT_EQ(hits.size(), 4u);
  for (DocId d = 0; d < 4; ++d) {
    EXPECT_EQ(hits[d].first, d);
    EXPECT_EQ(hits[d].second, 1.0f);
  }
  // Each distinct term reported once, positions not needed.
  std::vector<std::string> seen;
  query.query_terms([&](const Term& term, bool positions) {
    EXPECT_FALSE(positions);
    // Keys join the field id and the text, so "0a" is body "a" and "1z" is title "z".
    seen.push_back(std::to_string(term.field().field_id()) + std::string(*term.value().as_str()));
  });
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"0a", "0d", "1a", "1z"}));
  // terms_map groups members by field; body holds "a" and "d".
  EXPECT_EQ(query.terms_map().at(testing::kBody).size(), 2u);
}

TEST(TermSetQuery, FieldNotIndexedIsRefused) {
  // The indexed body term does not save the query: one member on the stored-only "note" field
  // makes the whole weight fail.
  const TermSetQuery query({body("a"), Term::from_field_text(kNote, "a")});
  auto weight = query.weight(ScoringMode::disabled(term_set_schema()));
  ASSERT_FALSE(weight);
  EXPECT_NE(weight.error().to_string().find("Field \"note\" is not indexed."), std::string::npos);
}

TEST(SetDfaWrapper, WalksTheMembers) {
  // The empty key makes the start state itself a match; the values are not used by the automaton.
  std::vector<std::pair<std::string, std::uint64_t>> keys{{"", 0}, {"ab", 0}, {"abc", 0}, {"b", 0}};
  auto map = fst::Map::from_iter(keys);
  ASSERT_TRUE(map);
  const SetDfaWrapper dfa(std::move(*map));
  const auto walk = [&](std::string_view text) {
    auto state = dfa.start();
    for (char c : text) state = dfa.accept(state, static_cast<std::uint8_t>(c));
    return state;
  };
  EXPECT_TRUE(dfa.is_match(walk("")));
  EXPECT_FALSE(dfa.is_match(walk("a")));
  // "a" is not a member, but it begins "ab" and "abc", so the walk can still match.
  EXPECT_TRUE(dfa.can_match(walk("a")));
  EXPECT_TRUE(dfa.is_match(walk("ab")));
  EXPECT_TRUE(dfa.is_match(walk("abc")));
  EXPECT_FALSE(dfa.can_match(walk("abcd")));
  // No member starts with "c", and "abcd" extends past every member, so both states are dead.
  EXPECT_FALSE(dfa.can_match(walk("c")));
  EXPECT_FALSE(dfa.is_match(walk("c")));
}

}  // namespace
}  // namespace sarvik
