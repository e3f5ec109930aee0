/*
 * Tests for Schema and SchemaBuilder. Fields get ids in the order they are added, and FieldEntry
 * reports its flags by field type. find_field splits a dotted, escaped path into a field and a
 * remainder. Schemas are written to JSON and read back, and each read failure must give its exact
 * message with a line and column. server_schema feeds the written-form test, and read_error turns
 * each read into a single string so the error cases can be listed in a table.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sarvik/schema/field_options_json.hpp"
#include "sarvik/schema/schema_json.hpp"

namespace sarvik {
namespace {

// Three text fields with identical options, so WrittenForm can expect one JSON entry repeated with
// only the name changed.
Schema server_schema() {
  SchemaBuilder builder = Schema::builder();
  builder.add_field(FieldEntry::new_text("path", FULL_TEXT | STORE_VALUE));
  builder.add_field(FieldEntry::new_text("content", FULL_TEXT | STORE_VALUE));
  builder.add_field(FieldEntry::new_text("tags", FULL_TEXT | STORE_VALUE));
  // build is called on an rvalue, so the builder is not used after this line.
  return std::move(builder).build();
}

// A successful read returns "<ok>" instead of a message, so an input that wrongly parses shows up
// as a plain mismatch in the error table.
std::string read_error(std::string_view text) {
  const auto schema = schema_from_json_text(text);
  return schema ? std::string("<ok>") : schema.error().text();
}

TEST(Schema, FieldsAreNumberedInOrderOfAddition) {
  SchemaBuilder builder;
  // add_field returns the new id: the first field gets 0, and each later one gets the next
  // integer.
  EXPECT_EQ(builder.add_field(FieldEntry::new_text("path", STORE_VALUE)), Field::from_field_id(0));
  EXPECT_EQ(builder.add_field(FieldEntry::new_text("content", FULL_TEXT)), Field::from_field_id(1));
  EXPECT_EQ(builder.add_field(FieldEntry::new_text("tags", FULL_TEXT)), Field::from_field_id(2));
  const Schema schema = std::move(builder).build();
  // The copy is queried instead of the original, so a copied Schema must keep both the entries and
  // the name lookup.
  const Schema copy = schema;
  EXPECT_EQ(copy.num_fields(), 3u);
  EXPECT_EQ(copy.get_field_name(Field::from_field_id(1)), "content");
  EXPECT_EQ(schema.get_field("tags").value(), Field::from_field_id(2));
  EXPECT_EQ(Field::from_field_id(2).debug_text(), "Field(2)");

  // Lookup is exact and case-sensitive: the empty name, "Tags" (a case change) and "tag" (a prefix
  // of "tags") all miss.
  for (const std::string name : {"", "Tags", "tag"}) {
    const auto missing = schema.get_field(name);
    ASSERT_FALSE(missing.has_value());
    // A miss carries kind FieldNotFound, and its text points to the name that was looked up, so
    // callers can report which name failed.
    EXPECT_EQ(missing.error().kind(), SarvikError::Kind::FieldNotFound);
    ASSERT_NE(missing.error().text(), nullptr);
    EXPECT_EQ(*missing.error().text(), name);
  }
}

// has_fieldnorms is decided per field type: text and numeric fields need indexing as well, while
// bytes, ip and date fields take the flag alone.
TEST(Schema, EntryFlags) {
  const FieldEntry text = FieldEntry::new_text("t", FULL_TEXT | STORE_VALUE);
  EXPECT_TRUE(text.is_indexed());
  EXPECT_TRUE(text.has_fieldnorms());
  EXPECT_TRUE(text.is_stored());
  EXPECT_FALSE(text.is_fast());
  EXPECT_EQ(text.field_type().value_type(), Type::Str);
  const FieldEntry stored_only = FieldEntry::new_text("s", STORE_VALUE);
  EXPECT_FALSE(stored_only.is_indexed());
  EXPECT_FALSE(stored_only.has_fieldnorms());

  const FieldEntry numeric("n", FieldType::u64(NumericOptions{false, true, true, false, false}));
  EXPECT_FALSE(numeric.is_indexed());
  EXPECT_FALSE(numeric.has_fieldnorms());  // needs indexed too
  EXPECT_TRUE(numeric.is_fast());
  const FieldEntry bytes("b", FieldType::bytes(BytesOptions{false, true, false, false}));
  EXPECT_TRUE(bytes.has_fieldnorms());  // the flag alone
  const FieldEntry ip("ip", FieldType::ip_addr(IpAddrOptions{false, false, false, true}));
  EXPECT_TRUE(ip.has_fieldnorms());
  // A facet with FacetOptions{false} still reports indexed and fast, but never fieldnorms.
  const FieldEntry facet("f", FieldType::facet(FacetOptions{false}));
  EXPECT_TRUE(facet.is_indexed());
  EXPECT_TRUE(facet.is_fast());
  EXPECT_FALSE(facet.has_fieldnorms());
  // A JSON object field with default TextFieldIndexing counts as indexed, and still reports no
  // fieldnorms.
  const FieldEntry json("j", FieldType::json_object(JsonObjectOptions{false, TextFieldIndexing{}, {}, false}));
  EXPECT_TRUE(json.is_indexed());
  EXPECT_FALSE(json.has_fieldnorms());
  EXPECT_FALSE(json.is_fast());
  EXPECT_EQ(json.field_type().value_type(), Type::Json);
  const FieldEntry date("d", FieldType::date(DateOptions{true, true, false, false, {}}));
  EXPECT_TRUE(date.has_fieldnorms());
}

// These contract breaks end the process instead of returning an error. EXPECT_DEATH treats the
// message as a regex, so the parentheses below are escaped.
TEST(SchemaDeathTest, BuilderContractsStopTheProcess) {
  EXPECT_DEATH(
      {
        SchemaBuilder builder;
        builder.add_field(FieldEntry::new_text("a", STORE_VALUE));
        builder.add_field(FieldEntry::new_text("a", FULL_TEXT));
      },
      "Field already exists in schema a");
  // new_text checks the name itself, so an empty or malformed name aborts before any builder is
  // involved.
  EXPECT_DEATH((void)FieldEntry::new_text("", STORE_VALUE), "assertion failed: is_valid_field_name\\(&field_name\\)");
  EXPECT_DEATH((void)FieldEntry::new_text("-x", STORE_VALUE), "assertion failed: is_valid_field_name");
}

// find_field prefers the longest field name that the path starts with. For "a.b.c", the name "a.b"
// wins over "a", and the rest is "c". An escaped "\." in the path can match a literal dot in a
// name.
TEST(Schema, FindField) {
  SchemaBuilder builder;
  const Field a = builder.add_field(FieldEntry::new_text("a", STORE_VALUE));
  const Field ab = builder.add_field(FieldEntry("a.b", FieldType::json_object(JsonObjectOptions{})));
  // This name contains a literal backslash, so the path "x.y" does not reach it.
  const Field esc = builder.add_field(FieldEntry::new_text("x\\y", STORE_VALUE));
  const Schema schema = std::move(builder).build();
  using Found = std::optional<std::pair<Field, std::string>>;
  // The remainder is copied into a std::string so the lambda's results can be compared and printed
  // after the call returns.
  const auto find = [&](std::string_view path) -> Found {
    const auto found = schema.find_field(path);
    if (!found) return std::nullopt;
    return std::pair(found->first, std::string(found->second));
  };
  EXPECT_EQ(find("a"), Found(std::pair(a, "")));
  EXPECT_EQ(find("a.b"), Found(std::pair(ab, "")));
  // Both "a" and "a.b" are prefixes here. The longer one is chosen, and only "c" is left as the
  // remainder.
  EXPECT_EQ(find("a.b.c"), Found(std::pair(ab, "c")));
  EXPECT_EQ(find("a\\.b.c"), Found(std::pair(ab, "c")));
  EXPECT_EQ(find("a\\.b"), std::nullopt);
  // A trailing dot after a full name leaves an empty remainder, the same result as "a" alone.
  EXPECT_EQ(find("a."), Found(std::pair(a, "")));
  // Escapes after the matched name stay as written in the remainder; they are not resolved.
  EXPECT_EQ(find("a.c\\.d"), Found(std::pair(a, "c\\.d")));
  EXPECT_EQ(find("x.y"), std::nullopt);
  EXPECT_EQ(find(""), std::nullopt);
  // A prefix matched as written before its escapes are resolved.
  EXPECT_EQ(find("x\\y.z"), Found(std::pair(esc, "z")));
}

// The pretty writer indents by two spaces per level and puts each key on its own line. The
// expected text is built from one entry template with NAME replaced.
TEST(SchemaJson, WrittenForm) {
  const std::string pretty = corvel::json::write_pretty(to_json(server_schema()));
  const std::string entry = R"({
    "name": "NAME",
    "type": "text",
    "options": {
      "indexing": {
        "record": "position",
        "fieldnorms": true,
        "tokenizer": "default"
      },
      "stored": true,
      "fast": false
    }
  })";
  std::string expected = "[\n  ";
  for (const char* name : {"path", "content", "tags"}) {
    std::string e = entry;
    // The 4 is the length of "NAME", so only the placeholder is overwritten.
    e.replace(e.find("NAME"), 4, name);
    // The last entry closes the array with "\n]". Every other entry is followed by a comma, a
    // newline and the two-space indent of the next one.
    expected += e + (std::string(name) == "tags" ? "\n]" : ",\n  ");
  }
  EXPECT_EQ(pretty, expected);
  // A schema with no fields writes as an empty array, with no whitespace in the compact form.
  EXPECT_EQ(corvel::json::write_compact(to_json(Schema::builder().build())), "[]");
}

// One field of each of the ten type kinds, with non-default options, is written pretty and read
// back. Schema equality then checks every entry and option.
TEST(SchemaJson, RoundTripOfEveryKind) {
  SchemaBuilder builder;
  builder.add_field(FieldEntry::new_text("text", FULL_TEXT | STORE_VALUE));
  builder.add_field(FieldEntry("u", FieldType::u64(NumericOptions{true, true, true, true, true})));
  builder.add_field(FieldEntry("i", FieldType::i64(NumericOptions{false, false, true, false, false})));
  builder.add_field(FieldEntry("f", FieldType::f64(NumericOptions{true, false, false, true, false})));
  builder.add_field(FieldEntry("b", FieldType::boolean(NumericOptions{true, true, false, false, false})));
  builder.add_field(
      FieldEntry("d", FieldType::date(DateOptions{true, false, true, true, common::DateTimePrecision::Milliseconds})));
  builder.add_field(FieldEntry("facet", FieldType::facet(FacetOptions{true})));
  builder.add_field(FieldEntry("bytes", FieldType::bytes(BytesOptions{true, false, true, false})));
  builder.add_field(FieldEntry(
      "json", FieldType::json_object(JsonObjectOptions{true, TextFieldIndexing{IndexRecordOption::WithFreqs, false, "raw"},
                                                       FastFieldTextOptions::enabled_with_tokenizer("lc"), true})));
  builder.add_field(FieldEntry("ip", FieldType::ip_addr(IpAddrOptions{true, false, true, true})));
  const Schema schema = std::move(builder).build();
  const auto back = schema_from_json_text(corvel::json::write_pretty(to_json(schema)));
  // On failure, the read error text is printed next to the assertion.
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, schema);
  // Ids survive the round trip: ip was added tenth, so its id is 9.
  EXPECT_EQ(back->get_field("ip").value(), Field::from_field_id(9));
  EXPECT_EQ(back->get_field_entry(Field::from_field_id(5)).field_type().kind(), FieldType::Kind::Date);
}

// The reader accepts keys in any order and skips unknown keys such as "extra". It also accepts the
// type as a map like {"u64":null}, options given as a positional array, and an empty name, even
// though new_text would abort on that name.
TEST(SchemaJson, ReadingIsLenientWhereTheFormAllows) {
  const auto schema = schema_from_json_text(
      R"([{"options":{"stored":true},"extra":[1,2],"type":"facet","name":"f"},)"
      R"({"name":"","type":{"u64":null},"options":[true,null,false,true]}])");
  ASSERT_TRUE(schema.has_value()) << schema.error().text();
  EXPECT_EQ(schema->num_fields(), 2u);
  EXPECT_EQ(schema->fields()[0], FieldEntry("f", FieldType::facet(FacetOptions{true})));
  // The four-element options array fills the first four NumericOptions fields. The fifth, absent
  // from the array, comes out false.
  EXPECT_EQ(schema->fields()[1], FieldEntry("", FieldType::u64(NumericOptions{true, true, false, true, false})));
  // Whitespace around an empty array is accepted, and the result has zero fields.
  EXPECT_EQ(schema_from_json_text(" [ ] ")->num_fields(), 0u);
}

TEST(SchemaJson, ReadErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}", "invalid type: map, expected struct Schema at line 1 column 0"},
      {"5", "invalid type: integer `5`, expected struct Schema at line 1 column 1"},
      {"[5]", "invalid type: integer `5`, expected struct FieldEntry at line 1 column 2"},
      {R"([{"type":"text","options":{}}])", "missing field `name` at line 1 column 29"},
      {R"([{"name":"a","name":"b"}])", "duplicate field `name` at line 1 column 19"},
      {R"([{"name":5}])", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"([{"name":"a","options":{}}])", "missing field `type` at line 1 column 26"},
      {R"([{"name":"a","type":"text"}])", "missing field `options` at line 1 column 27"},
      {R"([{"name":"a","type":"text","options":{},"type":"u64"}])", "duplicate field `type` at line 1 column 53"},
      {R"([{"name":"a","type":"text","options":{},"options":{}}])", "duplicate field `options` at line 1 column 53"},
      {R"([{"name":"a","type":"txt","options":{}}])",
       "unknown variant `txt`, expected one of `text`, `u64`, `i64`, `f64`, `bool`, `date`, `facet`, `bytes`, "
       "`json_object`, `ip_addr` at line 1 column 39"},
      {R"([{"name":"a","type":"u64","options":{"indexed":true}}])", "missing field `stored` at line 1 column 53"},
      {R"([{"name":"a","options":{"stored":3},"type":"facet"}])",
       "invalid type: integer `3`, expected a boolean at line 1 column 51"},
      {R"([{"name":"a","type":"facet","options":{"stored":true}},
{"name":"a","type":"facet","options":{"stored":false}}])",
       "Field already exists in schema a at line 2 column 54"},
      {"[] x", "trailing characters at line 1 column 4"},
  };
  // The input text is printed with each mismatch, so a failing case can be found in the table.
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(read_error(text), expected) << text;
  }
}

// find_field must handle very long paths: 20,000 "a." segments after a field name become the
// remainder intact.
TEST(Schema, FindFieldOnPathsOfManyDots) {
  SchemaBuilder builder;
  builder.add_field(FieldEntry::new_text("content", FULL_TEXT));
  // A ten-character name, matched below through an escaped spelling twice its length.
  const Field long_name = builder.add_field(FieldEntry::new_text(std::string(10, 'x'), FULL_TEXT));
  const Schema schema = std::move(builder).build();

  std::string dots;
  for (int i = 0; i < 20'000; ++i) dots += "a.";
  const std::string path = "content." + dots;
  const auto in_content = schema.find_field(path);
  ASSERT_TRUE(in_content.has_value());
  EXPECT_EQ(in_content->second, dots);
  // The same dots without the "content." prefix start with "a", which is not a field, so nothing
  // is found.
  EXPECT_FALSE(schema.find_field(dots).has_value());

  // The longest escaped spelling of a name is still found.
  std::string escaped;
  for (int i = 0; i < 10; ++i) escaped += "\\x";
  const std::string escaped_path = escaped + ".rest";
  // Each "\x" pair stands for one "x", so the twenty-character prefix matches the ten-character
  // name and leaves "rest" as the remainder.
  const auto found = schema.find_field(escaped_path);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->first, long_name);
  EXPECT_EQ(found->second, "rest");
}

}  // namespace
}  // namespace sarvik
