/*
 * Builds invalid-data errors for damaged tables: the corruption message alone, or followed by ": "
 * and a detail.
 */
#include "sarvik/sstable/error.hpp"

#include <string>

namespace sarvik::sstable {

common::IoError sstable_corruption() { return common::IoError::invalid_data(std::string(kCorruptionMessage)); }

common::IoError block_corruption(std::string_view what) {
  return common::IoError::invalid_data(std::string(kCorruptionMessage) + ": " + std::string(what));
}

}  // namespace sarvik::sstable
