#pragma once
// The query-side builder of JSON terms: a field, a path and a typed value.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sarvik/core/field.hpp"
#include "sarvik/schema/term.hpp"
#include "sarvik/schema/type.hpp"

namespace sarvik {

/// Writes a JSON term into a borrowed term buffer. While a path is open the
/// term reads: header (field, 'j'), then each segment followed by 0x01. When a
/// value is set, that last 0x01 becomes 0x00 (end of path), followed by the
/// type code and the value bytes.
class JsonTermWriter {
 public:
  /// Writes `field` and 'j' into `term_buffer` and pushes every segment of
  /// `json_utils::split_json_path(json_path)`. The buffer must hold nothing but
  /// its header; otherwise the process stops with "assertion failed: self.is_empty()".
  [[nodiscard]] static JsonTermWriter from_field_and_json_path(Field field, std::string_view json_path,
                                                               bool expand_dots_enabled, Term& term_buffer);

  /// Appends one segment to the path (with expand-dots, its '.' become 0x01).
  void push_path_segment(std::string_view segment);

  /// Cuts the term back to the open path, ends the path with 0x00 and appends
  /// the type code; the value bytes follow.
  void close_path_and_set_type(Type type);
  /// `close_path_and_set_type`, then the 8 bytes of `encoded` big-endian.
  void set_fast_value(Type type, std::uint64_t encoded);

  [[nodiscard]] Term& term() { return term_buffer_; }
  [[nodiscard]] const Term& term() const { return term_buffer_; }

 private:
  JsonTermWriter(Term& term_buffer, bool expand_dots_enabled)
      : term_buffer_(term_buffer), path_stack_{0}, expand_dots_enabled_(expand_dots_enabled) {}
  void trim_to_end_of_path();

  Term& term_buffer_;
  /// Ends of the open path (value-byte counts after the header), starting with 0.
  std::vector<std::size_t> path_stack_;
  bool expand_dots_enabled_;
};

}  // namespace sarvik
