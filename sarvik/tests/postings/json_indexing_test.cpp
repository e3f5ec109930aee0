/*
 * Tests how JSON field values are turned into terms and positions, by passing them through
 * `json_utils::index_json_values` into a recording postings writer. Text leaves go through
 * `index_text`, which appends each token to the term prefix and moves the field's position state,
 * while typed leaves arrive through `subscribe` as one term at position 0. The fixture keeps one
 * `IndexingContext` across calls, so path ids persist within a test while positions restart for
 * each call. Expected terms are rebuilt byte by byte with `json_term`, and further tests pin the
 * date term bytes shared by indexing and querying and the numbering of paths.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "corvel/json.hpp"
#include "sarvik/common/monotonic.hpp"
#include "sarvik/postings/json_indexing.hpp"
#include "sarvik/postings/path_to_unordered_id.hpp"
#include "sarvik/schema/json_term_writer.hpp"
#include "sarvik/schema/json_utils.hpp"
#include "sarvik/schema/field_entry.hpp"
#include "sarvik/tokenizer/tokenizer_manager.hpp"
#include "schema/test_support.hpp"

namespace sarvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

/// A postings writer that records every occurrence, applying the position
/// rules of the real writer's `index_text`.
class RecordingPostingsWriter final : public PostingsWriter {
 public:
  // One recorded term occurrence: doc, position and the full serialized term bytes, compared by
  // value.
  struct Occurrence {
    DocId doc;
    std::uint32_t position;
    Bytes term;
    friend bool operator==(const Occurrence&, const Occurrence&) = default;
  };
  // Terms arriving through subscribe, one per typed leaf; text tokens go to the list below
  // instead.
  std::vector<Occurrence> subscribed;
  std::vector<Occurrence> text_tokens;

  void subscribe(DocId doc, std::uint32_t position, const Term& term, IndexingContext&) override {
    subscribed.push_back({doc, position, Bytes(term.serialized_term().begin(), term.serialized_term().end())});
  }

  // Nothing is serialized; these tests only inspect the recorded occurrences.
  [[nodiscard]] common::IoResult<void> serialize(std::span<const TermEntry>, std::span<const std::string>,
                                                 const DocIdMapping*, const IndexingContext&,
                                                 FieldSerializer&) const override {
    return common::io_ok();
  }
  [[nodiscard]] std::uint64_t total_num_tokens() const override { return subscribed.size() + text_tokens.size(); }

  // Worked example for values "x" then "y z" with end_position 0: x is at 0, ends at 1, and the
  // state becomes 2; y is at 2, z at 3, end 4, state 5, so a later value starts at 5.
  void index_text(DocId doc, tokenizer_api::TokenStream& stream, Term& term, IndexingContext&,
                  FieldPositionState& state) override {
    // The term already holds the header and path bytes; this length is where each token's text is
    // cut back to.
    const std::size_t prefix = term.serialized_value_bytes().size();
    std::uint32_t end_position = state.end_position;
    std::uint32_t count = 0;
    stream.process([&](const tokenizer_api::Token& token) {
      // Cutting back before each append keeps one token's text from being prefixed to the next.
      term.truncate_value_bytes(prefix);
      term.append_bytes(token.text);
      const auto start = static_cast<std::uint32_t>(state.end_position + token.position);
      end_position = std::max(end_position, static_cast<std::uint32_t>(start + token.position_length));
      text_tokens.push_back({doc, start, Bytes(term.serialized_term().begin(), term.serialized_term().end())});
      ++count;
    });
    // The +1 leaves a one-position gap before the next value under the same path.
    state.end_position = end_position + 1;
    state.num_tokens += count;
    // The term is handed back with only its prefix, ready for the caller's next leaf.
    term.truncate_value_bytes(prefix);
  }
};

// Concatenates byte pieces in order.
Bytes bytes(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
Bytes str(std::string_view text) { return Bytes(text.begin(), text.end()); }
// Eight bytes, most significant first.
Bytes be64(std::uint64_t value) {
  Bytes out;
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return out;
}

/// The header of JSON field 1 and a path id.
Bytes json_term(std::uint32_t path_id, char type, const Bytes& value) {
  // Field id 1 as four big-endian bytes and 'j', then the path id as four big-endian bytes, the
  // type byte and the value.
  return bytes({{0, 0, 0, 1, 'j'},
                {static_cast<std::uint8_t>(path_id >> 24), static_cast<std::uint8_t>(path_id >> 16),
                 static_cast<std::uint8_t>(path_id >> 8), static_cast<std::uint8_t>(path_id)},
                {static_cast<std::uint8_t>(type)},
                value});
}

class JsonIndexing : public ::testing::Test {
 protected:
  // Resets the term buffer to JSON field 1 for every call; the path writer must be back to empty
  // afterwards, which shows every pushed segment was popped.
  Result<void> index(DocId doc, const std::vector<OwnedValue>& values, bool expand_dots = false) {
    std::vector<const OwnedValue*> pointers;
    for (const auto& value : values) pointers.push_back(&value);
    term_buffer = Term::with_capacity(16);
    term_buffer.clear_with_field_and_type(Type::Json, Field::from_field_id(1));
    auto done = json_utils::index_json_values(doc, pointers, analyzer, expand_dots, term_buffer, postings, entry,
                                              path_writer, ctx);
    EXPECT_EQ(path_writer.as_str(), "") << "every push is matched by a pop";
    return done;
  }
  Result<void> index_json(DocId doc, std::string_view json, bool expand_dots = false) {
    return index(doc, {OwnedValue::from_json(*corvel::json::parse(json))}, expand_dots);
  }

  // Shared across every call in a test, so path ids in ctx and the recorded occurrences
  // accumulate.
  TextAnalyzer analyzer = default_analyzer();
  FieldEntry entry{"attrs", FieldType::json_object(JsonObjectOptions{})};
  Term term_buffer = Term::with_capacity(16);
  RecordingPostingsWriter postings;
  JsonPathWriter path_writer;
  IndexingContext ctx;
};

TEST_F(JsonIndexing, TextLeavesGetPathIdsAndConsecutivePositions) {
  ASSERT_TRUE(index_json(7, R"({"a": {"b": "X y"}})"));
  // Nested keys are joined with \x01, so a.b is stored as "a\x01b".
  EXPECT_EQ(ctx.path_to_unordered_id.get_id("a\x01" "b"), 0u);
  EXPECT_EQ(postings.text_tokens, (std::vector<RecordingPostingsWriter::Occurrence>{
                                      {7, 0, json_term(0, 's', str("x"))},
                                      {7, 1, json_term(0, 's', str("y"))},
                                  }));
  EXPECT_TRUE(postings.subscribed.empty());
  // The exact bytes of the first path's term for x.
  EXPECT_EQ(postings.text_tokens[0].term, (Bytes{0, 0, 0, 1, 'j', 0, 0, 0, 0, 's', 'x'}));
}

// With expand_dots, "a.b" is split into nested keys, so the later nested a/b reuses id 0; without
// it, "a.b" is kept as one literal key and gets the new id 1.
TEST_F(JsonIndexing, ExpandDotsJoinsDottedKeysWithNesting) {
  ASSERT_TRUE(index_json(0, R"({"a.b": "x"})", /*expand_dots=*/true));
  EXPECT_EQ(ctx.path_to_unordered_id.get_id("a\x01" "b"), 0u);
  ASSERT_TRUE(index_json(0, R"({"a": {"b": "y"}})", /*expand_dots=*/true));
  EXPECT_EQ(ctx.path_to_unordered_id.len(), 1u);
  ASSERT_TRUE(index_json(0, R"({"a.b": "z"})", /*expand_dots=*/false));
  EXPECT_EQ(ctx.path_to_unordered_id.get_id("a.b"), 1u);
}

TEST_F(JsonIndexing, ValuesUnderOnePathLeaveAGapAndPathsCountApart) {
  // Array elements share the path: y sits two positions after x, z right after y.
  ASSERT_TRUE(index(3, {OwnedValue::from_json(*corvel::json::parse(R"({"k": ["x", "y z"], "other": "w"})")),
                        OwnedValue::from_json(*corvel::json::parse(R"({"k": "v"})"))}));
  // Path ids are given in key order within the object, so k is numbered before other.
  const std::uint32_t k = *ctx.path_to_unordered_id.get_id("k");
  const std::uint32_t other = *ctx.path_to_unordered_id.get_id("other");
  EXPECT_EQ(k, 0u);  // "k" comes before "other" in key order
  EXPECT_EQ(other, 1u);
  EXPECT_EQ(postings.text_tokens, (std::vector<RecordingPostingsWriter::Occurrence>{
                                      {3, 0, json_term(k, 's', str("x"))},
                                      {3, 2, json_term(k, 's', str("y"))},
                                      {3, 3, json_term(k, 's', str("z"))},
                                      {3, 0, json_term(other, 's', str("w"))},
                                      // The second value of the field continues the path's positions.
                                      {3, 5, json_term(k, 's', str("v"))},
                                  }));
  // A new document starts the positions afresh; ids stay for the segment.
  postings.text_tokens.clear();
  // Positions restart at 0 for this call, while k keeps id 0 and the unseen "new" takes the next
  // id, 2.
  ASSERT_TRUE(index_json(4, R"({"k": "again", "new": "n"})"));
  EXPECT_EQ(postings.text_tokens, (std::vector<RecordingPostingsWriter::Occurrence>{
                                      {4, 0, json_term(0, 's', str("again"))},
                                      {4, 0, json_term(2, 's', str("n"))},
                                  }));
}

// Typed leaves arrive through subscribe only, each at position 0; null and the empty object
// produce no term.
TEST_F(JsonIndexing, TypedLeavesAreSingleTermsAtPositionZero) {
  ASSERT_TRUE(index_json(9, R"({"u": 18446744073709551615, "t": true, "n": 5, "z": null, "e": {}, "f": 1.5,
                                "d": "2024-05-01T10:00:00.789+02:00", "m": -5})"));
  // Ids in key order of the indexed leaves; null and the empty object get none.
  EXPECT_EQ(ctx.path_to_unordered_id.len(), 6u);
  EXPECT_EQ(ctx.path_to_unordered_id.get_id("z"), std::nullopt);
  EXPECT_EQ(ctx.path_to_unordered_id.get_id("e"), std::nullopt);
  const std::int64_t seconds = 1'714'550'400;  // 2024-05-01T08:00:00Z, fraction dropped
  // Signed values and dates are stored with the top bit flipped, e.g. 5 becomes 5 ^ 2^63.
  const std::uint64_t sign = std::uint64_t{1} << 63;
  // Ids follow key order of the indexed leaves: d 0, f 1, m 2, n 3, t 4, u 5.
  EXPECT_EQ(postings.subscribed, (std::vector<RecordingPostingsWriter::Occurrence>{
                                     {9, 0, json_term(0, 'd', be64(static_cast<std::uint64_t>(seconds * 1'000'000'000) ^ sign))},
                                     {9, 0, json_term(1, 'f', be64(common::f64_to_u64(1.5)))},
                                     {9, 0, json_term(2, 'i', be64(static_cast<std::uint64_t>(-5) ^ sign))},
                                     {9, 0, json_term(3, 'i', be64(5 ^ sign))},
                                     {9, 0, json_term(4, 'o', be64(1))},
                                     {9, 0, json_term(5, 'u', be64(UINT64_MAX))},
                                 }));
  EXPECT_TRUE(postings.text_tokens.empty());
}

// Pre-registering three paths gives them ids 0 to 2, so "d" gets 3, as the expected bytes show.
TEST_F(JsonIndexing, BoolTermHasTheDocumentedBytes) {
  for (const char* key : {"a", "b", "c"}) {
    ctx.path_to_unordered_id.insert_new_path(key);
  }
  ASSERT_TRUE(index_json(0, R"({"d": true})"));
  ASSERT_EQ(postings.subscribed.size(), 1u);
  // The bool true is stored as eight bytes with value 1 after the type byte 'o'.
  EXPECT_EQ(postings.subscribed[0].term, (Bytes{0, 0, 0, 1, 'j', 0, 0, 0, 3, 'o', 0, 0, 0, 0, 0, 0, 0, 1}));
}

// The first object is indexed, the text value stops the call with an error, and the third value is
// never reached.
TEST_F(JsonIndexing, NonObjectValueIsASchemaErrorAfterEarlierValues) {
  auto done = index(0, {OwnedValue::from_json(*corvel::json::parse(R"({"a": 1})")), OwnedValue::from("text"),
                        OwnedValue::from_json(*corvel::json::parse(R"({"b": 2})"))});
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().kind(), SarvikError::Kind::SchemaError);
  EXPECT_EQ(*done.error().text(), "Expected a Json for field \"attrs\"");
  EXPECT_EQ(postings.subscribed.size(), 1u);  // the first value stays indexed
}

// Each unsupported leaf comes after an i64 inside an array, so the error must surface from within
// array handling as a schema error.
TEST_F(JsonIndexing, UnsupportedLeavesAreSchemaErrorsNotAborts) {
  const struct {
    OwnedValue leaf;
    const char* message;
  } cases[] = {
      {OwnedValue::from_facet(*Facet::from_text("/a")),
       "not implemented: Facet support in dynamic fields is not yet implemented"},
      {OwnedValue::from_bytes({1}), "not implemented: Bytes support in dynamic fields is not yet implemented"},
      {OwnedValue::from_ip_addr(common::Ipv6Addr{}),
       "not implemented: IP address support in dynamic fields is not yet implemented"},
      {OwnedValue::from_pre_tokenized(PreTokenizedString{"x", {}}),
       "not implemented: Pre-tokenized string support in dynamic fields is not yet implemented"},
  };
  for (const auto& c : cases) {
    ObjectMap map;
    map.insert("k", OwnedValue::from_array({OwnedValue::from_i64(1), c.leaf}));
    auto done = index(0, {OwnedValue::from_object(map)});
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().kind(), SarvikError::Kind::SchemaError);
    EXPECT_EQ(*done.error().text(), c.message);
  }
}

// A date indexed from JSON and the same text converted at query time must end in identical type
// and value bytes, or the query would never match.
TEST(JsonTermWriter, IndexedAndQueriedDatesGiveTheSameValueBytes) {
  // Indexing: the date's term value after the path id.
  RecordingPostingsWriter postings;
  IndexingContext ctx;
  JsonPathWriter path_writer;
  TextAnalyzer analyzer = default_analyzer();
  Term buffer = Term::with_capacity(16);
  buffer.clear_with_field_and_type(Type::Json, Field::from_field_id(1));
  const FieldEntry entry("attrs", FieldType::json_object(JsonObjectOptions{}));
  const OwnedValue value = OwnedValue::from_json(*corvel::json::parse(R"({"d": "2024-05-01T10:00:00.123456+02:00"})"));
  const OwnedValue* values[] = {&value};
  ASSERT_TRUE(json_utils::index_json_values(0, values, analyzer, false, buffer, postings, entry, path_writer, ctx));
  ASSERT_EQ(postings.subscribed.size(), 1u);
  // The last nine bytes are the type byte followed by the eight value bytes.
  const Bytes indexed(postings.subscribed[0].term.end() - 9, postings.subscribed[0].term.end());

  // Query: the same text typed by the user.
  Term term = Term::with_capacity(100);
  JsonTermWriter writer = JsonTermWriter::from_field_and_json_path(Field::from_field_id(1), "d", false, term);
  auto queried = json_utils::convert_to_fast_value_and_get_term(writer, "2024-05-01T10:00:00.123456+02:00");
  ASSERT_TRUE(queried.has_value());
  const Bytes query_bytes(queried->serialized_term().end() - 9, queried->serialized_term().end());
  EXPECT_EQ(indexed, query_bytes);
  EXPECT_EQ(indexed[0], 'd');
}

// Ids count up by first appearance, not by sort order; a repeated path keeps its id, a path with a
// NUL byte is accepted, and a prefix such as "a" is not found.
TEST(PathToUnorderedId, NumbersPathsInOrderOfFirstAppearance) {
  PathToUnorderedId paths;
  EXPECT_EQ(paths.get_or_allocate_unordered_id("y"), 0u);
  EXPECT_EQ(paths.get_or_allocate_unordered_id("xy"), 1u);
  EXPECT_EQ(paths.get_or_allocate_unordered_id("x"), 2u);
  EXPECT_EQ(paths.get_or_allocate_unordered_id("xy"), 1u);
  EXPECT_EQ(paths.insert_new_path(std::string_view("a\0b", 3)), 3u);
  EXPECT_EQ(paths.get_id(std::string_view("a\0b", 3)), 3u);
  EXPECT_EQ(paths.get_id("a"), std::nullopt);
}

}  // namespace
}  // namespace sarvik
