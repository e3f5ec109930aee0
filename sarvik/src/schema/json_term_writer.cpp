/*
 * Writes JSON-field terms into a caller-owned Term buffer. The value bytes hold path segments,
 * each ending in JSON_PATH_SEPARATOR. Closing the path turns the last separator into a 0 byte and
 * appends a type code and then the value. path_stack_ keeps the value length after each segment,
 * so the next segment or value first truncates back to the path end. Callers push segments, then
 * call close_path_and_set_type or set_fast_value.
 */
#include "sarvik/schema/json_term_writer.hpp"

#include <algorithm>

#include "sarvik/common/endian.hpp"
#include "sarvik/common/json_path.hpp"
#include "sarvik/common/panic.hpp"
#include "sarvik/schema/json_path_writer.hpp"
#include "sarvik/schema/json_utils.hpp"

namespace sarvik {

JsonTermWriter JsonTermWriter::from_field_and_json_path(Field field, std::string_view json_path,
                                                        bool expand_dots_enabled, Term& term_buffer) {
  // The buffer must be empty on entry. It is then reset to this field with type Json before any
  // path bytes are written.
  common::check(term_buffer.is_empty(), "self.is_empty()");
  term_buffer.clear_with_field_and_type(Type::Json, field);
  JsonTermWriter writer(term_buffer, expand_dots_enabled);
  for (const auto& segment : json_utils::split_json_path(json_path)) {
    writer.push_path_segment(segment);
  }
  return writer;
}

// Removes any 0 byte, type code or value written after the current path end.
void JsonTermWriter::trim_to_end_of_path() { term_buffer_.truncate_value_bytes(path_stack_.back()); }

void JsonTermWriter::push_path_segment(std::string_view segment) {
  trim_to_end_of_path();
  if (path_stack_.size() > 1) {
    // A value may have turned the path's last 0x01 into 0x00.
    term_buffer_.truncate_value_bytes(path_stack_.back() - 1);
    term_buffer_.append_bytes(std::string_view(&common::JSON_PATH_SEPARATOR, 1));
  }
  if (expand_dots_enabled_) {
    std::string expanded(segment);
    std::replace(expanded.begin(), expanded.end(), '.', common::JSON_PATH_SEPARATOR);
    term_buffer_.append_bytes(expanded);
  } else {
    term_buffer_.append_bytes(segment);
  }
  term_buffer_.append_bytes(std::string_view(&common::JSON_PATH_SEPARATOR, 1));
  // Records the length after the trailing separator, which close_path_and_set_type later replaces.
  path_stack_.push_back(term_buffer_.serialized_value_bytes().size());
}

void JsonTermWriter::close_path_and_set_type(Type type) {
  trim_to_end_of_path();
  const std::size_t path_end = path_stack_.back();
  // For path "a", the bytes are 'a' and a separator. Closing rewrites the separator as 0, giving
  // 'a', 0, then the type code. A path end of 0 means no segment, and then the code comes first.
  if (path_end > 0) {
    term_buffer_.truncate_value_bytes(path_end - 1);
    term_buffer_.append_bytes(std::string_view("\0", 1));
  }
  const char code = static_cast<char>(to_code(type));
  term_buffer_.append_bytes(std::string_view(&code, 1));
}

void JsonTermWriter::set_fast_value(Type type, std::uint64_t encoded) {
  close_path_and_set_type(type);
  std::uint8_t bytes[8];
  // Big-endian bytes compare in the same order as the unsigned encoded values.
  common::store_be(bytes, encoded);
  term_buffer_.append_bytes(std::span<const std::uint8_t>(bytes, 8));
}

}  // namespace sarvik
