#pragma once
// The binary document codec: the form in which the document store keeps
// documents. Written and read here (codec.cpp), nowhere else.
//
// Document: VInt count of field values, then per value the field number as
// u32 little-endian and the value.
//
// Value: one type-code byte, then its payload.
// | code | type       | payload                                                        |
// |------|------------|----------------------------------------------------------------|
// |  0   | String     | VInt byte length, UTF-8 bytes                                  |
// |  1   | U64        | u64 little-endian                                              |
// |  2   | I64        | i64 little-endian                                              |
// |  3   | Facet      | VInt byte length, encoded facet path                           |
// |  4   | Bytes      | VInt byte length, bytes                                        |
// |  5   | DateTime   | i64 little-endian microseconds since the epoch (UTC)           |
// |  6   | F64        | u64 little-endian order-preserving image of the float          |
// |  7   | extended   | extension byte 0: PreTokStr, VInt length + compact JSON text  |
// |  8   | JSONObject | a JSON object as JSON text, no length prefix (read only)       |
// |  9   | Bool       | 1 byte, 0 or 1                                                 |
// | 10   | IpAddr     | 16 bytes, the address as u128 little-endian                    |
// | 11   | Null       | none                                                           |
// | 12   | Array      | VInt element count, then the values                            |
// | 13   | Object     | VInt item count (2 x entries), then key (code-0 value), value  |
//
// The float image: sign bit clear -> set it; sign bit set -> invert all bits.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sarvik/common/io_error.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/core/deserialize_error.hpp"
#include "sarvik/schema/document/deserializer.hpp"
#include "sarvik/schema/document/owned_value.hpp"
#include "sarvik/schema/document/sarvik_document.hpp"
#include "sarvik/schema/document/value.hpp"
#include "sarvik/schema/schema.hpp"

namespace sarvik {

/// Type codes of the value form.
namespace type_codes {
inline constexpr std::uint8_t kTextCode = 0;
inline constexpr std::uint8_t kU64Code = 1;
inline constexpr std::uint8_t kI64Code = 2;
inline constexpr std::uint8_t kHierarchicalFacetCode = 3;
inline constexpr std::uint8_t kBytesCode = 4;
inline constexpr std::uint8_t kDateCode = 5;
inline constexpr std::uint8_t kF64Code = 6;
inline constexpr std::uint8_t kExtCode = 7;
/// Written by an earlier form of the store; read, never written.
inline constexpr std::uint8_t kJsonObjCode = 8;
inline constexpr std::uint8_t kBoolCode = 9;
inline constexpr std::uint8_t kIpCode = 10;
inline constexpr std::uint8_t kNullCode = 11;
inline constexpr std::uint8_t kArrayCode = 12;
inline constexpr std::uint8_t kObjectCode = 13;
/// The extension byte after code 7 that marks a pre-tokenized string.
inline constexpr std::uint8_t kTokStrExtCode = 0;
}  // namespace type_codes

/// Deepest nesting of arrays and objects the codec writes and reads; the
/// outermost container is level 1. Bounds the decoder's recursion on
/// untrusted bytes; a value nested deeper is refused by both sides.
inline constexpr std::size_t kMaxNestingDepth = 128;

/// Writes values into a growable byte buffer.
class BinaryValueSerializer {
 public:
  explicit BinaryValueSerializer(std::vector<std::uint8_t>& buffer) : buffer_(buffer) {}

  /// Appends the value form of `value` (recursive for arrays and objects). A
  /// pre-tokenized string anywhere is written as code 7 with its JSON text.
  /// Fails (kind other) when a container writes another number of items than
  /// it announced, or when nesting exceeds `kMaxNestingDepth` (kind invalid input).
  [[nodiscard]] common::IoResult<void> serialize_value(const ReferenceValue& value);

 private:
  friend class BinaryObjectSerializer;
  friend class BinaryDocumentSerializer;
  [[nodiscard]] common::IoResult<void> serialize_at_depth(const ReferenceValue& value, std::size_t depth);
  void write_code(std::uint8_t code) { buffer_.push_back(code); }
  void write_text(std::uint8_t code, std::string_view text);

  std::vector<std::uint8_t>& buffer_;
};

/// Writes one object: the header with twice the announced entry count, then
/// the entries; `end` checks that exactly the announced number was written.
class BinaryObjectSerializer {
 public:
  /// Writes code 13 and the item count.
  BinaryObjectSerializer(BinaryValueSerializer& serializer, std::size_t num_entries, std::size_t depth);

  /// The key as a code-0 value, then the value.
  [[nodiscard]] common::IoResult<void> serialize_entry(std::string_view key, const ReferenceValue& value);
  /// Fails with "Unexpected number of entries written to serializer, expected
  /// {} entries, got {} entries" (item counts) when the counts differ.
  [[nodiscard]] common::IoResult<void> end();

 private:
  BinaryValueSerializer& serializer_;
  std::size_t expected_items_;
  std::size_t written_items_ = 0;
  std::size_t depth_;
};

/// Writes the stored field values of documents for one schema.
class BinaryDocumentSerializer {
 public:
  BinaryDocumentSerializer(std::vector<std::uint8_t>& buffer, const Schema& schema)
      : buffer_(buffer), schema_(schema) {}

  /// Appends the document form holding only the entries of stored fields, in
  /// document order; a top-level pre-tokenized value is written as a code-0
  /// string of its text. A field number the schema does not have stops the
  /// process (caller contract). Fails as `serialize_value` does, or (kind
  /// other) when the number of values written differs from the count.
  [[nodiscard]] common::IoResult<void> serialize_doc(const SarvikDocument& document);

 private:
  std::vector<std::uint8_t>& buffer_;
  const Schema& schema_;
};

/// Decodes one value from the front of a byte slice, advancing it.
class BinaryValueDeserializer final : public ValueDeserializer {
 public:
  /// Reads the type code (and the extension byte of code 7). `depth` is the
  /// number of containers around the value.
  [[nodiscard]] static DeserializeResult<BinaryValueDeserializer> from_reader(common::ByteSpan& reader,
                                                                              std::size_t depth = 0);

  [[nodiscard]] ValueType value_type() const { return value_type_; }

  /// Reads the payload and reports the value. Every failure is a
  /// `DeserializeError` (see codec.cpp's failure table); nothing is read past
  /// the slice and no reservation exceeds the bytes left.
  [[nodiscard]] DeserializeResult<void> deserialize_any(ValueVisitor& visitor) override;

 private:
  BinaryValueDeserializer(common::ByteSpan& reader, ValueType type, std::size_t depth)
      : reader_(&reader), value_type_(type), depth_(depth) {}

  common::ByteSpan* reader_;
  ValueType value_type_;
  std::size_t depth_;
};

/// The entries of an encoded object, read one by one.
class BinaryObjectDeserializer final : public ObjectAccess {
 public:
  /// Reads the item count; an odd count or one larger than the bytes left is
  /// a corrupted value. `depth` is the number of containers around the object's entries.
  [[nodiscard]] static DeserializeResult<BinaryObjectDeserializer> from_reader(common::ByteSpan& reader,
                                                                               std::size_t depth);

  [[nodiscard]] std::size_t size_hint() const override { return length_ / 2; }
  /// The next (key, value): the key must be a String value (else
  /// `TypeMismatch`, expected String).
  [[nodiscard]] DeserializeResult<std::optional<std::pair<std::string, OwnedValue>>> next_entry() override;

 private:
  BinaryObjectDeserializer(common::ByteSpan& reader, std::size_t length, std::size_t depth)
      : reader_(&reader), length_(length), depth_(depth) {}

  common::ByteSpan* reader_;
  std::size_t length_;
  std::size_t position_ = 0;
  std::size_t depth_;
};

/// The field values of one encoded document.
class BinaryDocumentDeserializer final : public DocumentDeserializer {
 public:
  /// Reads the VInt count; a count larger than the bytes left is a corrupted value.
  [[nodiscard]] static DeserializeResult<BinaryDocumentDeserializer> from_reader(common::ByteSpan& reader);

  [[nodiscard]] std::size_t size_hint() const override { return length_; }
  /// The next (field, value); none after the announced count.
  [[nodiscard]] DeserializeResult<std::optional<std::pair<Field, OwnedValue>>> next_field() override;

 private:
  BinaryDocumentDeserializer(common::ByteSpan& reader, std::size_t length) : reader_(&reader), length_(length) {}

  common::ByteSpan* reader_;
  std::size_t length_;
  std::size_t position_ = 0;
};

/// Decodes one whole document from `bytes` (trailing bytes are ignored).
[[nodiscard]] DeserializeResult<SarvikDocument> deserialize_document(common::ByteSpan bytes);

}  // namespace sarvik
