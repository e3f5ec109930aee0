#pragma once
// The builder of encoded JSON paths, shared by JSON indexing and the fast fields.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sarvik/common/json_path.hpp"

namespace sarvik {

/// A reusable encoded JSON path: segments joined by 0x01; with expand-dots set,
/// every '.' inside a pushed segment becomes 0x01 as well (so the key a.b and
/// the nesting a then b give the same path). One thread.
class JsonPathWriter {
 public:
  JsonPathWriter() = default;

  void set_expand_dots(bool expand_dots) { expand_dots_ = expand_dots; }
  /// Remembers the current length, then appends 0x01 (unless the path is
  /// empty) and the segment.
  void push(std::string_view segment);
  /// Back to the length before the matching push; nothing when no push is open.
  void pop();
  /// Empty path, no open push.
  void clear();

  /// The encoded path.
  [[nodiscard]] std::string_view as_str() const { return path_; }

 private:
  std::string path_;
  std::vector<std::size_t> indices_;
  bool expand_dots_ = false;
};

}  // namespace sarvik
