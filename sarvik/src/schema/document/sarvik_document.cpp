/*
 * Holds a document as an ordered list of field/value pairs. The list is filled by pulling entries
 * from a DocumentDeserializer until it reports the end. Lookups scan the list for the first pair
 * with the requested field.
 */
#include "sarvik/schema/document/sarvik_document.hpp"

namespace sarvik {

const OwnedValue* SarvikDocument::get_first(Field field) const {
  for (const auto& entry : field_values_) {
    if (entry.field == field) {
      return &entry.value;
    }
  }
  return nullptr;
}

DeserializeResult<SarvikDocument> SarvikDocument::deserialize(DocumentDeserializer& deserializer) {
  SarvikDocument document;
  // The size hint only reserves capacity, so a wrong hint costs at most a reallocation.
  document.field_values_.reserve(deserializer.size_hint());
  while (true) {
    auto entry = deserializer.next_field();
    if (!entry) {
      return std::unexpected(std::move(entry.error()));
    }
    // A successful result holding an empty optional marks the end of fields. An error instead
    // abandons the partly built document.
    if (!*entry) {
      return document;
    }
    document.field_values_.push_back(FieldValue{(*entry)->first, std::move((*entry)->second)});
  }
}

}  // namespace sarvik
