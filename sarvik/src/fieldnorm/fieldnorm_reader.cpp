/*
 * Reads per-document field-norm bytes. FieldNormReaders opens a composite file holding one
 * sub-file per field. For each field, it checks that the sub-file holds at least max_doc bytes
 * before handing the first max_doc of them to a FieldNormReader. constant builds a reader that
 * carries one id and a document count but no bytes.
 */
#include "sarvik/fieldnorm/fieldnorm_reader.hpp"

#include <string>

namespace sarvik {

Result<FieldNormReader> FieldNormReader::open(const common::FileSlice& slice) {
  auto bytes = slice.read_bytes();
  if (!bytes) return std::unexpected(SarvikError::io_error(bytes.error()));
  return for_bytes(std::move(*bytes));
}

FieldNormReader FieldNormReader::for_bytes(common::OwnedBytes bytes) {
  // A field-norm sub-file holds one byte per document, and documents are u32.
  const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.len(), DOC_ID_END));
  return FieldNormReader(std::move(bytes), count, 0);
}

FieldNormReader FieldNormReader::constant(std::uint32_t doc_count, std::uint8_t id) {
  return FieldNormReader(std::nullopt, doc_count, id);
}

Result<FieldNormReaders> FieldNormReaders::open(const common::FileSlice& slice, std::uint32_t max_doc) {
  auto data = CompositeFile::open(slice);
  if (!data) return std::unexpected(SarvikError::io_error(data.error()));
  return FieldNormReaders(std::move(*data), max_doc);
}

Result<std::optional<FieldNormReader>> FieldNormReaders::field_reader(Field field) const {
  const auto slice = data_.open_read(field);
  // A field with no sub-file gives none, not an error.
  if (!slice) return std::optional<FieldNormReader>{};
  // Short data is corruption, while longer data is cut. With max_doc 10, a 12-byte sub-file gives
  // a reader over its first 10 bytes, and an 8-byte one gives an error.
  if (slice->len() < max_doc_) {
    return std::unexpected(SarvikError::data_corruption(DataCorruption::comment_only(
        "field norms of " + field.debug_text() + " hold " + std::to_string(slice->len()) + " bytes for " +
        std::to_string(max_doc_) + " documents")));
  }
  auto reader = FieldNormReader::open(slice->slice_to(max_doc_));
  if (!reader) return std::unexpected(reader.error());
  return std::optional<FieldNormReader>(std::move(*reader));
}

}  // namespace sarvik
