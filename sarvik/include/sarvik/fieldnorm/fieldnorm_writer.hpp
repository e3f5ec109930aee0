#pragma once
// Collects the field-norm ids of a segment being built and writes its
// ".fieldnorm" file.
//
// ".fieldnorm": a composite file with one sub-file (field, 0) per field that
// has field norms, in increasing field order; a sub-file is exactly max_doc
// bytes, byte d being document d's field-norm id. No header.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sarvik/common/io_error.hpp"
#include "sarvik/directory/composite_file.hpp"
#include "sarvik/core/doc_address.hpp"
#include "sarvik/core/field.hpp"
#include "sarvik/schema/schema.hpp"

namespace sarvik {

/// Writes the sub-files of a ".fieldnorm" file.
class FieldNormsSerializer {
 public:
  explicit FieldNormsSerializer(WritePtr write) : composite_(std::move(write)) {}

  /// Starts the field's sub-file, writes `bytes` and flushes.
  [[nodiscard]] common::IoResult<void> serialize_field(Field field, common::ByteSpan bytes);
  /// Writes the composite index and terminates the file.
  [[nodiscard]] common::IoResult<void> close() &&;

 private:
  CompositeWrite composite_;
};

/// One byte buffer per field with field norms; one per segment writer.
class FieldNormsWriter {
 public:
  /// A buffer for every field that is indexed and has field norms.
  [[nodiscard]] static FieldNormsWriter for_schema(const Schema& schema);

  /// Stores the id of `length` for `doc`; documents skipped since the last
  /// record get id 0. A field without a buffer is ignored. Recording a
  /// document twice or going back stops the process ("Cannot register a
  /// given fieldnorm twice").
  void record(DocId doc, Field field, std::uint32_t length);
  /// Appends id 0 to every buffer up to `max_doc` bytes.
  void pad_to_max_doc(std::uint32_t max_doc);
  /// Writes every buffer in field order and closes the file. With a document
  /// renumbering (the old ids in their new order, as `DocIdMapping` lists
  /// them), byte i of a field is the id of the old document placed at i.
  [[nodiscard]] common::IoResult<void> serialize(
      FieldNormsSerializer serializer, std::optional<std::span<const DocId>> old_doc_ids_in_new_order = {}) const;

  /// The ids recorded for a field, none when it has no buffer.
  [[nodiscard]] const std::vector<std::uint8_t>* field_buffer(Field field) const;
  /// Capacity of the buffers, in bytes.
  [[nodiscard]] std::size_t mem_usage() const;

 private:
  // Room of a new buffer, in documents.
  static constexpr std::size_t kInitialBufferCapacity = 1000;
  std::vector<std::optional<std::vector<std::uint8_t>>> buffers_;
};

}  // namespace sarvik
