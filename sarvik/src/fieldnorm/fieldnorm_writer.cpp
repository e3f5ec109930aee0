/*
 * Buffers one field-norm byte per document for each indexed field with norms, then writes each
 * buffer as a sub-file of a composite file. for_schema makes one slot per schema field, left empty
 * for fields without norms. record fills slots in document order, and pad_to_max_doc extends short
 * buffers. serialize writes the buffers, optionally reordered, and closes the serializer.
 */
#include "sarvik/fieldnorm/fieldnorm_writer.hpp"

#include "sarvik/common/panic.hpp"
#include "sarvik/fieldnorm/fieldnorm_code.hpp"

namespace sarvik {

common::IoResult<void> FieldNormsSerializer::serialize_field(Field field, common::ByteSpan bytes) {
  auto& writer = composite_.for_field(field);
  if (auto r = writer.write_all(bytes); !r) return r;
  return writer.flush();
}

common::IoResult<void> FieldNormsSerializer::close() && { return std::move(composite_).close(); }

FieldNormsWriter FieldNormsWriter::for_schema(const Schema& schema) {
  FieldNormsWriter writer;
  for (const auto& entry : schema.fields()) {
    if (entry.is_indexed() && entry.has_fieldnorms()) {
      std::vector<std::uint8_t> buffer;
      buffer.reserve(kInitialBufferCapacity);
      writer.buffers_.emplace_back(std::move(buffer));
    } else {
      writer.buffers_.emplace_back(std::nullopt);
    }
  }
  return writer;
}

void FieldNormsWriter::record(DocId doc, Field field, std::uint32_t length) {
  // Unknown field ids and fields without norms are ignored.
  if (field.field_id() >= buffers_.size() || !buffers_[field.field_id()]) return;
  auto& buffer = *buffers_[field.field_id()];
  // Documents must come in increasing order per field, and skipped documents get 0. Recording doc
  // 0 then doc 3 gives [n0, 0, 0, n3], and recording doc 2 after that panics.
  if (buffer.size() > doc) common::panic("Cannot register a given fieldnorm twice");
  buffer.resize(doc, 0);
  buffer.push_back(length_to_fieldnorm_id(length));
}

void FieldNormsWriter::pad_to_max_doc(std::uint32_t max_doc) {
  for (auto& buffer : buffers_) {
    if (buffer && buffer->size() < max_doc) buffer->resize(max_doc, 0);
  }
}

common::IoResult<void> FieldNormsWriter::serialize(
    FieldNormsSerializer serializer, std::optional<std::span<const DocId>> old_doc_ids_in_new_order) const {
  for (std::uint32_t id = 0; id < buffers_.size(); ++id) {
    if (!buffers_[id]) continue;
    const auto& buffer = *buffers_[id];
    common::IoResult<void> written;
    if (old_doc_ids_in_new_order) {
      // Entry i of the written buffer is the byte of the old document listed at position i; an old
      // id past the buffer gives 0.
      std::vector<std::uint8_t> remapped;
      remapped.reserve(old_doc_ids_in_new_order->size());
      for (DocId old_doc : *old_doc_ids_in_new_order) {
        remapped.push_back(old_doc < buffer.size() ? buffer[old_doc] : 0);
      }
      written = serializer.serialize_field(Field::from_field_id(id), remapped);
    } else {
      written = serializer.serialize_field(Field::from_field_id(id), buffer);
    }
    if (!written) return written;
  }
  // The serializer is closed only after every field was written; the first failed write returns
  // without closing it.
  return std::move(serializer).close();
}

const std::vector<std::uint8_t>* FieldNormsWriter::field_buffer(Field field) const {
  if (field.field_id() >= buffers_.size() || !buffers_[field.field_id()]) return nullptr;
  return &*buffers_[field.field_id()];
}

std::size_t FieldNormsWriter::mem_usage() const {
  std::size_t total = 0;
  for (const auto& buffer : buffers_) {
    // Counts allocated capacity, not filled size.
    if (buffer) total += buffer->capacity();
  }
  return total;
}

}  // namespace sarvik
