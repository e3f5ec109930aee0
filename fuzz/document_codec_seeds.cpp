// Seeds of the document codec target: documents of every value kind, written
// by the document encoder.

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "sarvik/schema/document/codec.hpp"
#include "sarvik/schema/schema.hpp"
#include "seeds.hpp"

namespace {

using namespace sarvik;

// Builds a schema of `fields` stored text fields named f0, f1, …, so each field id the document
// uses must be below `fields`; it aborts if serialization fails.
std::vector<std::uint8_t> encode(const SarvikDocument& document, std::uint32_t fields) {
  SchemaBuilder builder;
  for (std::uint32_t i = 0; i < fields; ++i) {
    std::string name = "f";  // appended: g++ 12 Release warns (-Wrestrict) on "f" + text
    name += std::to_string(i);
    builder.add_field(FieldEntry::new_text(name, STORE_VALUE));
  }
  const Schema schema = std::move(builder).build();
  std::vector<std::uint8_t> out;
  BinaryDocumentSerializer serializer(out, schema);
  if (!serializer.serialize_doc(document)) std::abort();
  return out;
}

void make(corvel::fuzz::SeedSink& sink) {
  SarvikDocument note;
  note.push_value(Field::from_field_id(0), OwnedValue::from("notes/today.md"));
  // Includes a multi-byte UTF-8 character.
  note.push_value(Field::from_field_id(1), OwnedValue::from("# Today\n\nwrote caf\u00e9 notes"));
  // A timestamp with a non-zero sub-second part, so the nanoseconds survive only if the codec
  // keeps full precision.
  note.push_value(Field::from_field_id(2), OwnedValue::from_date(common::DateTime::from_timestamp_nanos(1'714'550'400'123'456'000)));
  sink.add("note", encode(note, 3));

  ObjectMap inner;
  inner.insert("z", OwnedValue::from_array({OwnedValue::from_i64(-5), OwnedValue::from("nested")}));
  inner.insert("a", OwnedValue::from_object({}));
  // Each token's offsets match its word in the text ("hello" at 0–5, "world" at 6–11), with
  // positions 0 and 1.
  PreTokenizedString tokens{"hello world", {}};
  tokens.tokens.push_back(tokenizer_api::Token{0, 5, 0, "hello", 1});
  tokens.tokens.push_back(tokenizer_api::Token{6, 11, 1, "world", 1});
  // Covers each value kind plus the edge values: null, the empty string, u64 max, i64 min, a
  // negative fraction, nested arrays and an object holding an empty object.
  const std::vector<OwnedValue> values = {
      OwnedValue::null(),
      OwnedValue::from(""),
      OwnedValue::from_u64(std::numeric_limits<std::uint64_t>::max()),
      OwnedValue::from_i64(std::numeric_limits<std::int64_t>::min()),
      OwnedValue::from_f64(-3.25),
      OwnedValue::from_bool(true),
      OwnedValue::from_facet(*Facet::from_text("/category/sub")),
      OwnedValue::from_bytes({0, 1, 2, 255}),
      OwnedValue::from_ip_addr(common::Ipv6Addr::from_ipv4_mapped(192, 168, 1, 20)),
      OwnedValue::from_array({OwnedValue::from_pre_tokenized(tokens), OwnedValue::from_u64(7)}),
      OwnedValue::from_object(inner),
  };
  SarvikDocument every_kind;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Deals the 11 values round-robin over fields 0 to 3, so fields 0 to 2 get three values each
    // and field 3 gets two; this is why the schema below has 4 fields.
    every_kind.push_value(Field::from_field_id(static_cast<std::uint32_t>(i % 4)), values[i]);
  }
  sink.add("every_kind", encode(every_kind, 4));
  // A document with no values, encoded against a one-field schema.
  sink.add("empty", encode(SarvikDocument(), 1));
}

const corvel::fuzz::SeedRegistration kSeeds("document_codec", make);

}  // namespace
