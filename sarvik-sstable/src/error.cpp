#include "sarvik/sstable/error.hpp"

#include <string>

namespace sarvik::sstable {

common::IoError sstable_corruption() { return common::IoError::invalid_data(std::string(kCorruptionMessage)); }

common::IoError block_corruption(std::string_view what) {
  return common::IoError::invalid_data(std::string(kCorruptionMessage) + ": " + std::string(what));
}

common::IoError fst_error_to_io_error(const fst::FstError& error) {
  if (const common::IoError* io = error.io_error()) return *io;
  return common::IoError::custom(common::IoErrorKind::Other, error.to_string());
}

}  // namespace sarvik::sstable
