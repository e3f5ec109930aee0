/*
 * Byte-sink helpers: write_all feeds a span to write until every byte is taken, terminate finishes
 * a boxed writer and then destroys it, and VecWriter appends to its vector so each write takes the
 * whole span.
 */
#include "sarvik/common/write.hpp"

namespace sarvik::common {

IoResult<void> Write::write_all(ByteSpan bytes) {
  while (!bytes.empty()) {
    auto n = write(bytes);
    if (!n) {
      // An interrupted write is retried with the same remaining bytes; any other error returns at
      // once, and chunks already written stay written.
      if (n.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(n.error());
    }
    // A writer that accepts zero bytes would make this loop spin forever, so it becomes a
    // write_zero error.
    if (*n == 0) return std::unexpected(IoError::write_zero());
    bytes = bytes.subspan(*n);
  }
  return {};
}

IoResult<void> terminate(std::unique_ptr<TerminatingWrite> writer) {
  auto result = writer->terminate_ref();
  writer.reset();
  return result;
}

IoResult<std::size_t> VecWriter::write(ByteSpan bytes) {
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return bytes.size();
}

IoResult<void> VecWriter::write_all(ByteSpan bytes) {
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

}  // namespace sarvik::common
