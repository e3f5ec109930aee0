#pragma once
// Reading field-norm ids: one field of one segment (`FieldNormReader`) and the
// segment's ".fieldnorm" file (`FieldNormReaders`).

#include <cstdint>
#include <optional>

#include "sarvik/common/file_slice.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/directory/composite_file.hpp"
#include "sarvik/core/doc_address.hpp"
#include "sarvik/core/error.hpp"
#include "sarvik/fieldnorm/fieldnorm_code.hpp"
#include "sarvik/core/field.hpp"

namespace sarvik {

/// The field-norm ids of one field of one segment: backed by bytes (byte d is
/// document d's id) or constant (one id for every document). Cheap to copy;
/// immutable; any thread.
class FieldNormReader {
 public:
  /// Reads the whole sub-file; its length is the document count. A read error
  /// is the engine's I/O error.
  [[nodiscard]] static Result<FieldNormReader> open(const common::FileSlice& slice);
  /// Bytes already in memory (tests and in-memory segments).
  [[nodiscard]] static FieldNormReader for_bytes(common::OwnedBytes bytes);
  /// The same `id` for each of `doc_count` documents; its length is the id's table length.
  [[nodiscard]] static FieldNormReader constant(std::uint32_t doc_count, std::uint8_t id);

  [[nodiscard]] std::uint32_t doc_count() const { return doc_count_; }
  /// Whether every document reads the same id (no bytes behind the reader).
  [[nodiscard]] bool is_constant() const { return !bytes_; }
  /// The id of `doc`. Callers ask for documents below the count; a document
  /// at or past it (only damaged postings can name one) reads as id 0 rather
  /// than outside the bytes.
  [[nodiscard]] std::uint8_t norm_id(DocId doc) const {
    if (!bytes_) return constant_id_;
    return doc < doc_count_ ? (*bytes_)[doc] : 0;
  }
  /// The table length of the document's id.
  [[nodiscard]] std::uint32_t fieldnorm(DocId doc) const { return fieldnorm_id_to_length(norm_id(doc)); }

 private:
  FieldNormReader(std::optional<common::OwnedBytes> bytes, std::uint32_t doc_count, std::uint8_t id)
      : bytes_(std::move(bytes)), doc_count_(doc_count), constant_id_(id) {}

  std::optional<common::OwnedBytes> bytes_;
  std::uint32_t doc_count_;
  std::uint8_t constant_id_;
};

/// The ".fieldnorm" file of one segment. Cheap to copy; immutable; any thread.
class FieldNormReaders {
 public:
  /// Opens the composite file of a segment of `max_doc` documents; an error
  /// is the engine's I/O error.
  [[nodiscard]] static Result<FieldNormReaders> open(const common::FileSlice& slice, std::uint32_t max_doc);

  /// The field's reader, none when the file has no sub-file for it. A
  /// sub-file shorter than the segment's document count is data corruption.
  [[nodiscard]] Result<std::optional<FieldNormReader>> field_reader(Field field) const;

 private:
  FieldNormReaders(CompositeFile data, std::uint32_t max_doc) : data_(std::move(data)), max_doc_(max_doc) {}

  CompositeFile data_;
  std::uint32_t max_doc_;
};

}  // namespace sarvik
