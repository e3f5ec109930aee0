// Fuzz target: a stored document decoded from the document store's bytes. A
// document that decodes must encode again, and its encoding must be a fixed
// point (encode, decode, encode gives the same bytes).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sarvik/schema/document/codec.hpp"
#include "sarvik/schema/schema.hpp"

namespace {

// Field numbers up to this get a stored field in the schema of the re-encoding.
constexpr std::uint32_t kSchemaFields = 64;

const sarvik::Schema& stored_schema() {
  static const sarvik::Schema schema = [] {
    sarvik::SchemaBuilder builder;
    for (std::uint32_t i = 0; i < kSchemaFields; ++i) {
      std::string name = "f";
      name += std::to_string(i);
      builder.add_field(sarvik::FieldEntry::new_text(name, sarvik::STORE_VALUE));
    }
    return std::move(builder).build();
  }();
  return schema;
}

std::vector<std::uint8_t> encode(const sarvik::SarvikDocument& document) {
  std::vector<std::uint8_t> out;
  sarvik::BinaryDocumentSerializer serializer(out, stored_schema());
  if (!serializer.serialize_doc(document)) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto document = sarvik::deserialize_document(sarvik::common::ByteSpan(data, size));
  if (!document) {
    (void)document.error().to_string();
    return 0;
  }
  for (const auto& entry : *document) {
    if (entry.field.field_id() >= kSchemaFields) return 0;
  }
  const std::vector<std::uint8_t> once = encode(*document);
  auto again = sarvik::deserialize_document(once);
  if (!again || encode(*again) != once) std::abort();
  return 0;
}
