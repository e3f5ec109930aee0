// Seeds of the schema JSON target: schemas of every field kind, written by the
// schema's JSON writer.

#include <string>

#include "corvel/json.hpp"
#include "sarvik/schema/field_entry.hpp"
#include "sarvik/schema/field_type.hpp"
#include "sarvik/schema/schema.hpp"
#include "sarvik/schema/schema_json.hpp"
#include "seeds.hpp"

namespace {

using namespace sarvik;

// Adds four seeds: a small notes schema, a schema of every field kind in both compact and pretty
// form, and an empty schema.
void make(corvel::fuzz::SeedSink& sink) {
  SchemaBuilder notes;
  notes.add_field(FieldEntry::new_text("path", STORE_VALUE));
  notes.add_field(FieldEntry::new_text("content", FULL_TEXT | STORE_VALUE));
  // The DateOptions are given positionally, with microsecond precision rather than the default, so
  // a non-default precision reaches the corpus.
  notes.add_field(FieldEntry("modified", FieldType::date(DateOptions{true, false, true, true,
                                                                     common::DateTimePrecision::Microseconds})));
  sink.add("notes.json", corvel::json::write_compact(to_json(std::move(notes).build())));

  SchemaBuilder all;
  // The title field uses the "raw" tokenizer with WithFreqs, and its fast-field tokenizer is "lc".
  // This differs from the default text setup used elsewhere.
  all.add_field(FieldEntry::new_text(
      "title", TextOptions{TextFieldIndexing{IndexRecordOption::WithFreqs, false, "raw"}, true,
                           FastFieldTextOptions::enabled_with_tokenizer("lc"), true}));
  // Each numeric field gets its own pattern of positional flags, so the JSON writer emits several
  // distinct option combinations.
  all.add_field(FieldEntry("count", FieldType::u64(NumericOptions{true, true, true, true, false})));
  all.add_field(FieldEntry("delta", FieldType::i64(NumericOptions{false, false, true, false, true})));
  all.add_field(FieldEntry("score", FieldType::f64(NumericOptions{true, false, false, true, false})));
  all.add_field(FieldEntry("flag", FieldType::boolean(NumericOptions{true, true, false, false, false})));
  all.add_field(FieldEntry("when", FieldType::date(DateOptions{})));
  all.add_field(FieldEntry("tags", FieldType::facet(FacetOptions{true})));
  all.add_field(FieldEntry("blob", FieldType::bytes(BytesOptions{false, true, true, false})));
  all.add_field(FieldEntry("attrs", FieldType::json_object(JsonObjectOptions{
                                        true, TextFieldIndexing{}, FastFieldTextOptions::is_enabled(true), true})));
  all.add_field(FieldEntry("peer", FieldType::ip_addr(IpAddrOptions{true, false, true, false})));
  const Schema schema = std::move(all).build();
  sink.add("every_kind.json", corvel::json::write_compact(to_json(schema)));
  // The same schema is written pretty-printed, so the reader is also seeded with whitespace and
  // newlines between tokens.
  sink.add("every_kind_pretty.json", corvel::json::write_pretty(to_json(schema)));
  // A schema with no fields is written too, so the corpus includes the smallest schema the writer
  // produces.
  sink.add("empty.json", corvel::json::write_compact(to_json(SchemaBuilder().build())));
}

// Registered under the target name "schema_json", and written to the corpus folder of that name.
const corvel::fuzz::SeedRegistration kSeeds("schema_json", make);

}  // namespace
