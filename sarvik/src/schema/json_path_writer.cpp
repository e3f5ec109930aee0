/*
 * Builds a path string segment by segment. A stack of earlier lengths lets pop remove exactly what
 * the last push added, including its separator.
 */
#include "sarvik/schema/json_path_writer.hpp"

#include <algorithm>

namespace sarvik {

void JsonPathWriter::push(std::string_view segment) {
  // The length is saved before the separator is added, so pop removes the separator as well.
  indices_.push_back(path_.size());
  if (!path_.empty()) {
    path_.push_back(common::JSON_PATH_SEPARATOR);
  }
  const std::size_t start = path_.size();
  path_.append(segment);
  // Only the new segment is rewritten. Dots in segments pushed earlier stay as they were.
  if (expand_dots_) {
    std::replace(path_.begin() + static_cast<std::ptrdiff_t>(start), path_.end(), '.', common::JSON_PATH_SEPARATOR);
  }
}

void JsonPathWriter::pop() {
  // Popping an empty path does nothing.
  if (indices_.empty()) {
    return;
  }
  path_.resize(indices_.back());
  indices_.pop_back();
}

void JsonPathWriter::clear() {
  path_.clear();
  indices_.clear();
}

}  // namespace sarvik
