#pragma once
// Helpers of the document store tests: in-memory and failing sinks, writing
// a store from document bytes, opening one from bytes, hex texts.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "sarvik/common/file_slice.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/core/named_thread.hpp"
#include "sarvik/store/store_reader.hpp"
#include "sarvik/store/store_writer.hpp"

namespace sarvik::testing {

using Bytes = std::vector<std::uint8_t>;

/// What a `MemorySink` saw; shared so it outlives the sink (which may live on
/// the compressor thread).
struct SinkState {
  std::mutex mutex;
  Bytes data;
  int terminations = 0;
  std::string writer_thread;
  // The name the system knows the writing thread by.
  std::string writer_os_thread;

  Bytes bytes() {
    std::lock_guard lock(mutex);
    return data;
  }
};

/// A sink that keeps what it is given. With a limit it fails (disk full) once
/// that many bytes were accepted; with `throw_on_write` it throws instead,
/// as an unexpected fault would.
class MemorySink final : public common::TerminatingWrite {
 public:
  explicit MemorySink(std::shared_ptr<SinkState> state, std::size_t limit = SIZE_MAX, bool throw_on_write = false)
      : state_(std::move(state)), limit_(limit), throw_on_write_(throw_on_write) {}

  common::IoResult<std::size_t> write(common::ByteSpan bytes) override {
    std::lock_guard lock(state_->mutex);
    state_->writer_thread = current_thread_name();
    char os_name[32] = {};
    pthread_getname_np(pthread_self(), os_name, sizeof os_name);
    state_->writer_os_thread = os_name;
    if (throw_on_write_) throw std::runtime_error("fault");
    if (state_->data.size() + bytes.size() > limit_) return std::unexpected(common::IoError::from_os_error(28));
    state_->data.insert(state_->data.end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  common::IoResult<void> flush() override { return {}; }
  common::IoResult<void> terminate_ref() override {
    std::lock_guard lock(state_->mutex);
    ++state_->terminations;
    return {};
  }

 private:
  std::shared_ptr<SinkState> state_;
  std::size_t limit_;
  bool throw_on_write_;
};

inline StoreWriter make_writer(const std::shared_ptr<SinkState>& state, Compressor compressor, std::size_t block_size,
                               bool dedicated_thread) {
  auto writer = StoreWriter::create(std::make_unique<MemorySink>(state), compressor, block_size, dedicated_thread);
  EXPECT_TRUE(writer.has_value());
  return std::move(*writer);
}

/// A store of the given document bytes.
inline Bytes write_store(const std::vector<Bytes>& docs, Compressor compressor, std::size_t block_size,
                         bool dedicated_thread = false) {
  auto state = std::make_shared<SinkState>();
  StoreWriter writer = make_writer(state, compressor, block_size, dedicated_thread);
  for (const Bytes& doc : docs) EXPECT_TRUE(writer.store_bytes(doc).has_value());
  auto closed = std::move(writer).close();
  EXPECT_TRUE(closed.has_value()) << closed.error().to_string();
  EXPECT_EQ(state->terminations, 1);
  return state->bytes();
}

inline StoreReader open_store(const Bytes& bytes, std::size_t cache_blocks = 0) {
  auto reader = StoreReader::open(common::FileSlice(bytes), cache_blocks);
  EXPECT_TRUE(reader.has_value()) << reader.error().to_string();
  return std::move(*reader);
}

/// The error text of opening `bytes` as a store.
inline std::string open_error(const Bytes& bytes) {
  auto reader = StoreReader::open(common::FileSlice(bytes), 0);
  EXPECT_FALSE(reader.has_value());
  return reader ? std::string("<opened>") : reader.error().to_string();
}

inline std::vector<Checkpoint> checkpoints_of(const StoreReader& reader) {
  std::vector<Checkpoint> out;
  for (const Checkpoint& c : reader.checkpoints()) out.push_back(c);
  return out;
}

inline Bytes as_bytes(const common::OwnedBytes& bytes) { return Bytes(bytes.data(), bytes.data() + bytes.len()); }

/// `n` distinct document bytes of `len` bytes each (not valid codec documents).
inline std::vector<Bytes> numbered_docs(std::size_t n, std::size_t len) {
  std::vector<Bytes> docs;
  for (std::size_t i = 0; i < n; ++i) {
    Bytes doc(len);
    for (std::size_t j = 0; j < len; ++j) doc[j] = static_cast<std::uint8_t>(i * 31 + j * 7 + (i >> 8));
    docs.push_back(std::move(doc));
  }
  return docs;
}

/// Hex text "2C 82" of bytes.
inline std::string hex(common::ByteSpan bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

inline std::ostream& operator<<(std::ostream& os, const Checkpoint& c) {
  return os << "docs [" << c.doc_start << ", " << c.doc_end << ") bytes [" << c.byte_start << ", " << c.byte_end
            << ")";
}

}  // namespace sarvik::testing

namespace sarvik {
inline void PrintTo(const Checkpoint& c, std::ostream* os) { testing::operator<<(*os, c); }
}  // namespace sarvik
