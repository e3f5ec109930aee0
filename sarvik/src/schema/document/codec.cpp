/*
 * Encodes document values into a compact tagged byte format and decodes them back into OwnedValue
 * trees. Writing walks a ReferenceValue. Each value starts with a one-byte type code; leaves
 * follow with fixed little-endian or VInt-length-prefixed payloads, and arrays and objects put an
 * item count before their children. A document is a count of stored fields followed by (u32 field
 * id, value) pairs. Reading is split in two: BinaryValueDeserializer::from_reader consumes only
 * the type code, then deserialize_any consumes the payload from the same shared ByteSpan and feeds
 * it to a ValueVisitor. Nesting depth is tracked on both sides and capped at kMaxNestingDepth.
 */
#include "sarvik/schema/document/codec.hpp"

#include <bit>
#include <string_view>

#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/common/monotonic.hpp"
#include "sarvik/common/vint.hpp"
#include "sarvik/tokenizer/pre_tokenized.hpp"

namespace sarvik {

using common::ByteSpan;
using common::IoError;
using common::IoErrorKind;
using common::IoResult;

namespace {

// Reported when the number of items actually written differs from the count already put in front
// of them, e.g. an array that reported 3 remaining elements but yielded 2.
IoError count_mismatch(std::size_t expected, std::size_t got) {
  return IoError::custom(IoErrorKind::Other, "Unexpected number of entries written to serializer, expected " +
                                                 std::to_string(expected) + " entries, got " + std::to_string(got) +
                                                 " entries");
}

// Shared by the writer and the reader so both sides report the same depth-limit text.
std::string too_deep_message() {
  return "Value nesting exceeds the maximum depth of " + std::to_string(kMaxNestingDepth);
}

}  // namespace

// --- Writing ------------------------------------------------------------------

void BinaryValueSerializer::write_text(std::uint8_t code, std::string_view text) {
  // Layout is code byte, VInt byte length, then the raw bytes with no terminator, e.g. "abc"
  // becomes code, VInt(3), 'a', 'b', 'c'.
  write_code(code);
  common::VInt::serialize_into_vec(text.size(), buffer_);
  buffer_.insert(buffer_.end(), text.begin(), text.end());
}

IoResult<void> BinaryValueSerializer::serialize_value(const ReferenceValue& value) {
  // Top-level values start at depth 0; each array or object level adds one.
  return serialize_at_depth(value, 0);
}

IoResult<void> BinaryValueSerializer::serialize_at_depth(const ReferenceValue& value, std::size_t depth) {
  using namespace type_codes;
  // Leaves are handled before the depth check, so a scalar at the deepest allowed level is still
  // written; only containers count against the limit.
  if (const ReferenceValueLeaf* leaf = value.as_leaf()) {
    const auto& payload = leaf->payload();
    switch (leaf->kind()) {
      case LeafKind::Null:
        write_code(kNullCode);
        return {};
      case LeafKind::Str:
        write_text(kTextCode, std::get<std::string_view>(payload));
        return {};
      case LeafKind::U64:
        write_code(kU64Code);
        common::append_le<std::uint64_t>(buffer_, std::get<std::uint64_t>(payload));
        return {};
      case LeafKind::I64:
        write_code(kI64Code);
        // The int64 is stored as its two's-complement bits and read back as int64 from the same 8
        // bytes, so negative values round-trip; e.g. -1 is written as eight 0xFF bytes.
        common::append_le<std::uint64_t>(buffer_, static_cast<std::uint64_t>(std::get<std::int64_t>(payload)));
        return {};
      case LeafKind::F64:
        write_code(kF64Code);
        common::append_le<std::uint64_t>(buffer_, common::f64_to_u64(std::get<double>(payload)));
        return {};
      case LeafKind::Date:
        write_code(kDateCode);
        // Dates are stored as whole microseconds; the reader rejects values that DateTime cannot
        // represent.
        common::append_le<std::uint64_t>(buffer_, static_cast<std::uint64_t>(std::get<common::DateTime>(payload).into_timestamp_micros()));
        return {};
      case LeafKind::Facet:
        write_text(kHierarchicalFacetCode, std::get<const Facet*>(payload)->encoded_str());
        return {};
      case LeafKind::Bytes: {
        const auto bytes = std::get<std::span<const std::uint8_t>>(payload);
        write_code(kBytesCode);
        common::VInt::serialize_into_vec(bytes.size(), buffer_);
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        return {};
      }
      case LeafKind::IpAddr: {
        write_code(kIpCode);
        const common::u128 number = std::get<common::Ipv6Addr>(payload).to_u128();
        // The 128-bit address is written as its low 64 bits and then its high 64 bits, each
        // little-endian, giving 16 bytes.
        common::append_le<std::uint64_t>(buffer_, static_cast<std::uint64_t>(number));
        common::append_le<std::uint64_t>(buffer_, static_cast<std::uint64_t>(number >> 64));
        return {};
      }
      case LeafKind::Bool:
        write_code(kBoolCode);
        // Exactly one byte, 0 or 1; the reader treats any other byte as corruption.
        buffer_.push_back(std::get<bool>(payload) ? 1 : 0);
        return {};
      case LeafKind::PreTokStr: {
        // Our JSON writer always produces text for a pre-tokenized string, so
        // "Failed to dump PreTokenizedString to json." cannot arise here.
        const std::string json = pre_tokenized_to_json_text(*std::get<const PreTokenizedString*>(payload));
        // The extension code comes first, then write_text adds the pre-tokenized sub-code, a VInt
        // length and the JSON text, which is the order the reader's extension branch expects.
        write_code(kExtCode);
        write_text(kTokStrExtCode, json);
        return {};
      }
    }
    return {};
  }
  // This check bounds the recursion of serialize_at_depth through arrays and objects; the refused
  // container writes nothing.
  if (depth >= kMaxNestingDepth) {
    return std::unexpected(IoError::custom(IoErrorKind::InvalidInput, too_deep_message()));
  }
  if (auto array = value.as_array()) {
    // The count is taken before iterating because it must precede the elements in the output.
    const std::size_t count = array->remaining();
    write_code(kArrayCode);
    common::VInt::serialize_into_vec(count, buffer_);
    std::size_t written = 0;
    while (const OwnedValue* element = array->next()) {
      if (auto done = serialize_at_depth(element->as_value(), depth + 1); !done) {
        return done;
      }
      ++written;
    }
    // Catches an iterator that yields a different number of elements than it reported; the bytes
    // already appended stay in the buffer.
    if (written != count) {
      return std::unexpected(count_mismatch(count, written));
    }
    return {};
  }
  // Any value that is neither a leaf nor an array is taken as an object.
  auto object = *value.as_object();
  // The constructor writes the object code and item count at once, and entries are written at
  // depth + 1.
  BinaryObjectSerializer writer(*this, object.remaining(), depth + 1);
  while (auto entry = object.next()) {
    if (auto done = writer.serialize_entry(entry->first, entry->second->as_value()); !done) {
      return done;
    }
  }
  return writer.end();
}

BinaryObjectSerializer::BinaryObjectSerializer(BinaryValueSerializer& serializer, std::size_t num_entries,
                                               std::size_t depth)
    : serializer_(serializer), expected_items_(num_entries * 2), depth_(depth) {
  serializer_.write_code(type_codes::kObjectCode);
  common::VInt::serialize_into_vec(expected_items_, serializer_.buffer_);
}

IoResult<void> BinaryObjectSerializer::serialize_entry(std::string_view key, const ReferenceValue& value) {
  // Keys are written as ordinary text values with their own code, so the reader can decode them
  // with the generic header reader and check that they are strings.
  serializer_.write_text(type_codes::kTextCode, key);
  // The key counts as an item even if its value then fails, so written_items_ matches what reached
  // the buffer.
  ++written_items_;
  if (auto done = serializer_.serialize_at_depth(value, depth_); !done) {
    return done;
  }
  ++written_items_;
  return {};
}

IoResult<void> BinaryObjectSerializer::end() {
  // Must be called after the last entry; this is the only place where too few or too many entries
  // are detected.
  if (written_items_ != expected_items_) {
    return std::unexpected(count_mismatch(expected_items_, written_items_));
  }
  return {};
}

IoResult<void> BinaryDocumentSerializer::serialize_doc(const SarvikDocument& document) {
  // The stored-field count must precede the fields, so the document is walked twice, once to count
  // and once to write, with the same is_stored test both times.
  std::size_t count = 0;
  for (const auto& entry : document) {
    if (schema_.get_field_entry(entry.field).is_stored()) {
      ++count;
    }
  }
  common::VInt::serialize_into_vec(count, buffer_);
  BinaryValueSerializer values(buffer_);
  std::size_t written = 0;
  for (const auto& entry : document) {
    if (!schema_.get_field_entry(entry.field).is_stored()) {
      continue;
    }
    // Each field is a fixed 4-byte little-endian id followed by its value.
    common::append_le<std::uint32_t>(buffer_, entry.field.field_id());
    // A top-level pre-tokenized value therefore reads back as a String; nested ones keep their
    // tokens through the extension code.
    if (const auto* pre_tokenized = entry.value.get_if<PreTokenizedString>()) {
      // At the top level only the text is kept.
      values.write_text(type_codes::kTextCode, pre_tokenized->text);
    } else if (auto done = values.serialize_value(entry.value.as_value()); !done) {
      return done;
    }
    ++written;
  }
  if (written != count) {
    return std::unexpected(count_mismatch(count, written));
  }
  return {};
}

// --- Reading ------------------------------------------------------------------
//
// Failures, all `DeserializeError`:
// | situation                                        | error                                                |
// |--------------------------------------------------|------------------------------------------------------|
// | input ends in a code, field number, fixed value  | CorruptedValue, UnexpectedEof "failed to fill whole buffer" |
// | type code above 13                               | CorruptedValue, "No field type is associated with code {}" |
// | code 7 with extension other than 0               | CorruptedValue, "No extended field type is associated with code {}" |
// | Bool byte other than 0 / 1                       | CorruptedValue, "invalid bool value on deserialization, data corrupted" |
// | VInt cut short                                   | CorruptedValue, "Reach end of buffer while reading VInt" |
// | pre-tokenized JSON that does not parse           | CorruptedValue, Other "Failed to parse string data as PreTokenizedString." |
// | object key that is not a string                  | TypeMismatch (expected String)                        |
// | JSONObject text that does not parse              | Custom with the JSON reader's message                 |
// | count larger than the bytes left                 | CorruptedValue, "Count of {} items exceeds the {} bytes left" |
// | odd object item count                            | CorruptedValue, "Object item count {} is odd"        |
// | nesting deeper than kMaxNestingDepth            | CorruptedValue, "Value nesting exceeds the maximum depth of 128" |
// | stored microseconds overflowing as nanoseconds   | CorruptedValue, "DateTime value out of range: {} microseconds" |

namespace {

// Wraps any I/O error, truncation included, as a DeserializeError so that all read failures share
// one error type.
std::unexpected<DeserializeError> corrupted(IoError error) {
  return std::unexpected(DeserializeError::from(std::move(error)));
}

std::unexpected<DeserializeError> corrupted_data(std::string message) {
  return corrupted(IoError::invalid_data(std::move(message)));
}

/// Reads a VInt count and checks that the bytes left could hold that many items
/// (every item takes at least one byte).
DeserializeResult<std::size_t> read_count(ByteSpan& reader) {
  // Example: a count of 1000 with 10 bytes left fails here, before anything is reserved or looped
  // over, since even 1000 one-byte items cannot fit.
  auto count = common::VInt::deserialize_u64(reader);
  if (!count) {
    return corrupted(std::move(count.error()));
  }
  if (*count > reader.size()) {
    return corrupted_data("Count of " + std::to_string(*count) + " items exceeds the " +
                          std::to_string(reader.size()) + " bytes left");
  }
  return static_cast<std::size_t>(*count);
}

template <class T>
DeserializeResult<T> read_fixed(ByteSpan& reader) {
  // Codes, field ids, numbers, bools and addresses are all read through here, so a truncated input
  // gives the same corruption error whatever is being read.
  auto value = common::deserialize<T>(reader);
  if (!value) {
    return corrupted(std::move(value.error()));
  }
  return *value;
}

/// The end of the JSON object that starts at `text[start]` ('{'): the index
/// after the '}' that closes it, brackets inside strings ignored; the text's
/// end when no bracket closes it (the parser then reports the cut).
std::size_t json_object_end(std::string_view text, std::size_t start) {
  // Worked example: for {"k":"}"} starting at 0, the '}' at index 6 lies inside a string and is
  // ignored, and the '}' at index 8 brings depth to 0, so 9 is returned.
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    // Inside a string only the escape state and the closing quote matter, so an escaped quote does
    // not end the string.
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) {
        return i + 1;
      }
    }
  }
  return text.size();
}

/// Code 8: one JSON object as text, read up to its closing brace, converted by
/// the JSON mapping and re-encoded in the current object form (code 13), so
/// that decoding it gives exactly what a current writer would have stored
/// (dates to whole microseconds).
DeserializeResult<std::vector<std::uint8_t>> json_object_as_binary(ByteSpan& reader) {
  // The JSON text is viewed in place over all remaining bytes, which may include later values, so
  // only the object prefix is parsed below.
  const std::string_view text(reinterpret_cast<const char*>(reader.data()), reader.size());
  std::size_t start = 0;
  // Leading JSON whitespace is skipped so that the opening brace can be found.
  while (start < text.size() &&
         (text[start] == ' ' || text[start] == '\t' || text[start] == '\n' || text[start] == '\r')) {
    ++start;
  }
  if (start == text.size() || text[start] != '{') {
    // For input that is not an object, a JSON reader is asked to open a map only to obtain its
    // error message; if it does open one, a fixed message is used.
    corvel::json::Reader json(text, corvel::json::NullWord::Null);
    auto begun = json.begin_object("a map");
    return std::unexpected(DeserializeError{DeserializeError::Custom{
        begun ? std::string("invalid type: expected a map") : begun.error().text()}});
  }
  const std::size_t end = json_object_end(text, start);
  // Only the text up to the closing brace is parsed, so bytes after the object, such as later
  // fields, are not taken as trailing garbage.
  auto parsed = corvel::json::parse(text.substr(0, end));
  if (!parsed) {
    return std::unexpected(DeserializeError{DeserializeError::Custom{parsed.error().text()}});
  }
  // The reader moves past the object, leading whitespace included, only after a successful parse;
  // on failure it stays where it was.
  reader = reader.subspan(end);
  // The JSON mapping turns digit-leading RFC 3339 strings into dates and unsigned numbers that fit
  // int64 into I64, so the re-encoded value can differ in kind from the raw JSON.
  const OwnedValue object = OwnedValue::from_json_object(parsed->get_ref<const corvel::json::Value::object_t&>());
  std::vector<std::uint8_t> scratch;
  BinaryValueSerializer serializer(scratch);
  // A failure from the writer, such as too deep a nesting, is reported as corruption of the stored
  // data.
  if (auto written = serializer.serialize_value(object.as_value()); !written) {
    return corrupted(std::move(written.error()));
  }
  return scratch;
}

/// The elements of an encoded array.
class BinaryArrayDeserializer final : public ElementAccess {
 public:
  // Holds a reference to the caller's ByteSpan; each next_value reads the next element from it, so
  // elements must be taken in order and the span must outlive this object.
  BinaryArrayDeserializer(ByteSpan& reader, std::size_t length, std::size_t depth)
      : reader_(reader), length_(length), depth_(depth) {}

  // The count from read_count, already bounded by the bytes left; OwnedValueVisitor calls
  // next_value exactly this many times.
  std::size_t size_hint() const override { return length_; }

  DeserializeResult<OwnedValue> next_value() override {
    // Each element is a full header plus payload, read at the child depth fixed when the array was
    // opened.
    auto element = BinaryValueDeserializer::from_reader(reader_, depth_);
    if (!element) {
      return std::unexpected(std::move(element.error()));
    }
    return OwnedValue::deserialize(*element);
  }

 private:
  ByteSpan& reader_;
  std::size_t length_;
  std::size_t depth_;
};

}  // namespace

DeserializeResult<BinaryValueDeserializer> BinaryValueDeserializer::from_reader(ByteSpan& reader,
                                                                                std::size_t depth) {
  using namespace type_codes;
  // Only the type code, and for the extension code its sub-code, is consumed here; the payload
  // stays in reader for deserialize_any.
  auto code = read_fixed<std::uint8_t>(reader);
  if (!code) {
    return std::unexpected(std::move(code.error()));
  }
  ValueType type = ValueType::Null;
  switch (*code) {
    case kTextCode: type = ValueType::String; break;
    case kU64Code: type = ValueType::U64; break;
    case kI64Code: type = ValueType::I64; break;
    case kHierarchicalFacetCode: type = ValueType::Facet; break;
    case kBytesCode: type = ValueType::Bytes; break;
    case kDateCode: type = ValueType::DateTime; break;
    case kF64Code: type = ValueType::F64; break;
    case kExtCode: {
      auto ext = read_fixed<std::uint8_t>(reader);
      if (!ext) {
        return std::unexpected(std::move(ext.error()));
      }
      // Only the pre-tokenized string extension exists; any other sub-code is corruption.
      if (*ext != kTokStrExtCode) {
        return corrupted_data("No extended field type is associated with code " + std::to_string(*ext));
      }
      type = ValueType::PreTokStr;
      break;
    }
    case kJsonObjCode: type = ValueType::JSONObject; break;
    case kBoolCode: type = ValueType::Bool; break;
    case kIpCode: type = ValueType::IpAddr; break;
    case kNullCode: type = ValueType::Null; break;
    case kArrayCode: type = ValueType::Array; break;
    case kObjectCode: type = ValueType::Object; break;
    default:
      return corrupted_data("No field type is associated with code " + std::to_string(*code));
  }
  // The returned deserializer keeps a pointer to reader, so reader must stay alive and unread by
  // anything else until deserialize_any has run.
  return BinaryValueDeserializer(reader, type, depth);
}

DeserializeResult<void> BinaryValueDeserializer::deserialize_any(ValueVisitor& visitor) {
  // Every payload read advances the shared span, leaving it at the start of the next value.
  ByteSpan& reader = *reader_;
  switch (value_type_) {
    case ValueType::String: {
      auto text = common::deserialize_text(reader);
      if (!text) return corrupted(std::move(text.error()));
      return visitor.visit_string(std::move(*text));
    }
    case ValueType::U64: {
      auto value = read_fixed<std::uint64_t>(reader);
      if (!value) return std::unexpected(std::move(value.error()));
      return visitor.visit_u64(*value);
    }
    case ValueType::I64: {
      auto value = read_fixed<std::int64_t>(reader);
      if (!value) return std::unexpected(std::move(value.error()));
      return visitor.visit_i64(*value);
    }
    case ValueType::F64: {
      auto value = read_fixed<std::uint64_t>(reader);
      if (!value) return std::unexpected(std::move(value.error()));
      return visitor.visit_f64(common::u64_to_f64(*value));
    }
    case ValueType::DateTime: {
      auto micros = read_fixed<std::int64_t>(reader);
      if (!micros) return std::unexpected(std::move(micros.error()));
      const auto date = common::DateTime::from_timestamp_micros(*micros);
      if (!date) {
        return corrupted_data("DateTime value out of range: " + std::to_string(*micros) + " microseconds");
      }
      return visitor.visit_datetime(*date);
    }
    case ValueType::Facet: {
      auto text = common::deserialize_text(reader);
      if (!text) return corrupted(std::move(text.error()));
      return visitor.visit_facet(Facet::from_encoded(std::move(*text)));
    }
    case ValueType::Bytes: {
      auto bytes = common::deserialize_bytes(reader);
      if (!bytes) return corrupted(std::move(bytes.error()));
      return visitor.visit_bytes(std::move(*bytes));
    }
    case ValueType::Bool: {
      auto value = read_fixed<bool>(reader);
      if (!value) return std::unexpected(std::move(value.error()));
      return visitor.visit_bool(*value);
    }
    case ValueType::IpAddr: {
      auto number = read_fixed<common::u128>(reader);
      if (!number) return std::unexpected(std::move(number.error()));
      return visitor.visit_ip_address(common::Ipv6Addr::from_u128(*number));
    }
    // Null has no payload bytes.
    case ValueType::Null:
      return visitor.visit_null();
    case ValueType::PreTokStr: {
      auto text = common::deserialize_text(reader);
      if (!text) return corrupted(std::move(text.error()));
      // The stored text is JSON; when it fails to parse, the parser's detail is replaced by a
      // fixed message.
      auto value = pre_tokenized_from_json_text(*text);
      if (!value) {
        return corrupted(IoError::custom(IoErrorKind::Other, "Failed to parse string data as PreTokenizedString."));
      }
      return visitor.visit_pre_tokenized_string(std::move(*value));
    }
    case ValueType::Array: {
      // The depth check comes before the count is read, so an over-deep input is refused without
      // consuming more bytes; elements are read at depth_ + 1.
      if (depth_ >= kMaxNestingDepth) return corrupted_data(too_deep_message());
      auto count = read_count(reader);
      if (!count) return std::unexpected(std::move(count.error()));
      // The visitor drives element reads through access while reader still points at the first
      // element.
      BinaryArrayDeserializer access(reader, *count, depth_ + 1);
      return visitor.visit_array(access);
    }
    case ValueType::Object: {
      if (depth_ >= kMaxNestingDepth) return corrupted_data(too_deep_message());
      auto access = BinaryObjectDeserializer::from_reader(reader, depth_ + 1);
      if (!access) return std::unexpected(std::move(access.error()));
      return visitor.visit_object(*access);
    }
    case ValueType::JSONObject: {
      // The JSON object form is converted to the binary object form and decoded from that scratch
      // buffer, so the visitor receives it through visit_object like any binary object.
      auto scratch = json_object_as_binary(reader);
      if (!scratch) return std::unexpected(std::move(scratch.error()));
      ByteSpan scratch_reader(*scratch);
      // Our own bytes, nested no deeper than the JSON reader allows.
      auto decoder = BinaryValueDeserializer::from_reader(scratch_reader);
      if (!decoder) return std::unexpected(std::move(decoder.error()));
      // scratch is a local that lives until this call returns, which covers the whole visit.
      return decoder->deserialize_any(visitor);
    }
  }
  return {};
}

DeserializeResult<BinaryObjectDeserializer> BinaryObjectDeserializer::from_reader(ByteSpan& reader,
                                                                                  std::size_t depth) {
  // The count is in items, with keys and values counted separately, and is bounded by the bytes
  // left.
  auto length = read_count(reader);
  if (!length) {
    return std::unexpected(std::move(length.error()));
  }
  // An odd count would leave a key without a value.
  if (*length % 2 != 0) {
    return corrupted_data("Object item count " + std::to_string(*length) + " is odd");
  }
  return BinaryObjectDeserializer(reader, *length, depth);
}

DeserializeResult<std::optional<std::pair<std::string, OwnedValue>>> BinaryObjectDeserializer::next_entry() {
  // Returning nullopt once all items are read is how visit_object knows to stop.
  if (position_ >= length_) {
    return std::nullopt;
  }
  // Keys are full values with their own type code, but only text is accepted; a non-text key fails
  // before its payload is read.
  auto key_header = BinaryValueDeserializer::from_reader(*reader_, depth_);
  if (!key_header) {
    return std::unexpected(std::move(key_header.error()));
  }
  if (key_header->value_type() != ValueType::String) {
    return std::unexpected(
        DeserializeError{DeserializeError::TypeMismatch{ValueType::String, key_header->value_type()}});
  }
  // The key's payload is read directly rather than through deserialize_any, since only its text is
  // needed.
  auto key = common::deserialize_text(*reader_);
  if (!key) {
    return corrupted(std::move(key.error()));
  }
  // position_ counts items, so a full entry advances it by two, matching the even count checked in
  // from_reader.
  ++position_;
  // The value is decoded at this object's depth, which is already one more than its parent's.
  auto value_header = BinaryValueDeserializer::from_reader(*reader_, depth_);
  if (!value_header) {
    return std::unexpected(std::move(value_header.error()));
  }
  auto value = OwnedValue::deserialize(*value_header);
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  ++position_;
  return std::pair<std::string, OwnedValue>(std::move(*key), std::move(*value));
}

DeserializeResult<BinaryDocumentDeserializer> BinaryDocumentDeserializer::from_reader(ByteSpan& reader) {
  // Here the count is of fields, not items, so next_field advances position_ by one per field.
  auto length = read_count(reader);
  if (!length) {
    return std::unexpected(std::move(length.error()));
  }
  return BinaryDocumentDeserializer(reader, *length);
}

DeserializeResult<std::optional<std::pair<Field, OwnedValue>>> BinaryDocumentDeserializer::next_field() {
  if (position_ >= length_) {
    return std::nullopt;
  }
  auto field = read_fixed<std::uint32_t>(*reader_);
  if (!field) {
    return std::unexpected(std::move(field.error()));
  }
  // from_reader is called without a depth, so each top-level field value starts its own depth
  // count.
  auto header = BinaryValueDeserializer::from_reader(*reader_);
  if (!header) {
    return std::unexpected(std::move(header.error()));
  }
  auto value = OwnedValue::deserialize(*header);
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  ++position_;
  return std::pair<Field, OwnedValue>(Field::from_field_id(*field), std::move(*value));
}

DeserializeResult<SarvikDocument> deserialize_document(ByteSpan bytes) {
  // bytes is taken by value, so the deserializer advances this local copy and the caller's span is
  // not moved.
  auto deserializer = BinaryDocumentDeserializer::from_reader(bytes);
  if (!deserializer) {
    return std::unexpected(std::move(deserializer.error()));
  }
  return SarvikDocument::deserialize(*deserializer);
}

}  // namespace sarvik
