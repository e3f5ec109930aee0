/*
 * Turns finished uncompressed blocks into a doc store's data area, skip index and footer. The work
 * runs either directly on the caller's thread through BlockCompressorImpl, or on a dedicated
 * thread that owns one and receives each call as a message. BlockCompressorImpl appends each
 * compressed block through a counting writer and records a checkpoint holding its document range
 * and byte range. stack copies another store's data area unchanged and shifts that store's
 * checkpoints by the current document and byte counts. close must come last: it writes the skip
 * index at the current offset, then a footer pointing to it, then flushes and terminates the
 * writer. The dedicated-thread wrapper sends WriteBlock and StackStore messages over a bounded
 * channel and reports the thread's result once the channel is closed.
 */
#include "block_compressor.hpp"

#include <exception>
#include <limits>
#include <string>

#include "sarvik/common/panic.hpp"
#include "sarvik/core/named_thread.hpp"
#include "sarvik/store/footer.hpp"
#include "sarvik/store/store_writer.hpp"

namespace sarvik::store_detail {

namespace {

// A compressed block whose stored length is above the largest 32-bit value is refused before
// anything is written.
constexpr std::uint64_t kMaxStoredBlockLen = std::numeric_limits<std::uint32_t>::max();

common::IoError too_many_docs() {
  return common::IoError::custom(common::IoErrorKind::InvalidInput,
                                 "doc store holds more documents than a DocId can number");
}

common::IoError stacked_store_corrupted(const std::string& what) {
  return common::IoError::invalid_data("doc store to stack is corrupted: " + what);
}

common::IoError other(const char* message) { return common::IoError::custom(common::IoErrorKind::Other, message); }

// The thread body: serves messages until the channel closes, then closes
// the store. The first failure ends it; the receiver goes with it, so the
// writer's next send fails.
common::IoResult<void> compressor_thread_loop(common::Receiver<BlockCompressorMessage> receiver,
                                              std::unique_ptr<BlockCompressorImpl> impl) {
  while (true) {
    std::optional<BlockCompressorMessage> message = receiver.recv();
    // An empty recv means the channel has closed; only then is the store finished with its skip
    // index and footer.
    if (!message) return impl->close();
    common::IoResult<void> result = std::visit(
        [&](auto& m) -> common::IoResult<void> {
          // WriteBlock messages are compressed and appended; the only other alternative is
          // StackStore.
          if constexpr (std::is_same_v<std::decay_t<decltype(m)>, WriteBlock>) {
            return impl->compress_block_and_write(m.block, m.num_docs);
          } else {
            return impl->stack(m.reader);
          }
        },
        *message);
    // On an error the loop returns at once, which drops the receiver and the impl without writing
    // a skip index or footer.
    if (!result) return result;
  }
}

}  // namespace

// Compresses into the reused intermediary buffer, appends it, and records a checkpoint for
// documents [first_doc_in_block_, first_doc_in_block_ + num_docs) and for the bytes between the
// writer's counts before and after the write.
common::IoResult<void> BlockCompressorImpl::compress_block_and_write(common::ByteSpan block, std::uint32_t num_docs) {
  common::check(num_docs > 0, "num_docs_in_block > 0");
  // The sum is taken in 64 bits so it cannot wrap. A range ending past the largest DocId is
  // refused before compressing, so first_doc_in_block_ stays unchanged.
  if (std::uint64_t{first_doc_in_block_} + num_docs > std::numeric_limits<DocId>::max()) {
    return std::unexpected(too_many_docs());
  }
  if (auto r = compress_block(compressor_, block, intermediary_buffer_); !r) return r;
  if (intermediary_buffer_.size() > kMaxStoredBlockLen) {
    return std::unexpected(common::IoError::custom(
        common::IoErrorKind::InvalidInput,
        "doc store block of " + std::to_string(intermediary_buffer_.size()) + " stored bytes is too large"));
  }
  // start and end bracket exactly the bytes of this block as counted by the writer.
  const std::uint64_t start = writer_.written_bytes();
  if (auto r = writer_.write_all(intermediary_buffer_); !r) return r;
  const std::uint64_t end = writer_.written_bytes();
  return register_checkpoint(Checkpoint{first_doc_in_block_, first_doc_in_block_ + num_docs, start, end});
}

// Adds the checkpoint to the skip index and moves the next block's first document to its doc_end,
// so consecutive checkpoints chain by document.
common::IoResult<void> BlockCompressorImpl::register_checkpoint(const Checkpoint& checkpoint) {
  skip_index_builder_.insert(checkpoint);
  first_doc_in_block_ = checkpoint.doc_end;
  return {};
}

// Appends another store's data area as stored and re-registers its checkpoints, shifted by this
// store's current document and byte counts. For example, with 100 documents and 5000 bytes already
// written, a stacked checkpoint {0, 10, 0, 300} becomes {100, 110, 5000, 5300}.
common::IoResult<void> BlockCompressorImpl::stack(const StoreReader& reader) {
  // Blocks are copied as they are stored: another compression would make them unreadable here.
  if (reader.decompressor().compressor() != compressor_) {
    return std::unexpected(common::IoError::custom(
        common::IoErrorKind::InvalidInput, "cannot stack a doc store compressed with " +
                                               std::string(compressor_name(reader.decompressor().compressor())) +
                                               " into one compressed with " + std::string(compressor_name(compressor_))));
  }
  const DocId doc_shift = first_doc_in_block_;
  const std::uint64_t byte_shift = writer_.written_bytes();
  const std::uint64_t data_len = reader.data_slice().len();
  // The stacked checkpoints must tile the store's data area from its first
  // byte and document, or the skip index written here would be damaged.
  std::vector<Checkpoint> shifted;
  // Checking the first checkpoint against an all-zero one ties the chain to the start of the
  // stacked store's data area.
  Checkpoint previous{0, 0, 0, 0};
  for (const Checkpoint& c : reader.checkpoints()) {
    if (!c.follows(previous)) return std::unexpected(stacked_store_corrupted("its checkpoints do not follow one another"));
    // Checked in 64 bits, so a shift that would wrap past the largest DocId fails instead.
    if (std::uint64_t{c.doc_end} + doc_shift > std::numeric_limits<DocId>::max()) {
      return std::unexpected(too_many_docs());
    }
    shifted.push_back(Checkpoint{c.doc_start + doc_shift, c.doc_end + doc_shift, c.byte_start + byte_shift,
                                 c.byte_end + byte_shift});
    previous = c;
  }
  // This also rejects a store with data but no checkpoints, since previous then stays at byte 0.
  if (previous.byte_end != data_len) {
    return std::unexpected(stacked_store_corrupted("its checkpoints end at byte " +
                                                   std::to_string(previous.byte_end) + " of a data area of " +
                                                   std::to_string(data_len) + " bytes"));
  }
  // Every check has already run at this point, so a corrupted stacked store leaves this store
  // untouched.
  auto data = reader.data_slice().read_bytes();
  if (!data) return std::unexpected(data.error());
  if (auto r = writer_.write_all(data->as_slice()); !r) return r;
  // Checkpoints are registered only after their bytes are written, so they never point past what
  // was written.
  for (const Checkpoint& c : shifted) {
    if (auto r = register_checkpoint(c); !r) return r;
  }
  return {};
}

// Records where the skip index starts before writing it; the footer stores that offset, which
// readers use to split the data area from the index.
common::IoResult<void> BlockCompressorImpl::close() {
  const std::uint64_t offset = writer_.written_bytes();
  // serialize_into is callable only on an rvalue, so the builder is consumed here.
  if (auto r = std::move(skip_index_builder_).serialize_into(writer_); !r) return r;
  DocStoreFooter footer;
  footer.offset = offset;
  // The footer records the compressor the blocks were written with; readers build their
  // Decompressor from it.
  footer.decompressor = Decompressor(compressor_);
  if (auto r = footer.serialize(writer_); !r) return r;
  if (auto r = writer_.flush(); !r) return r;
  return writer_.terminate_ref();
}

// Moves impl into a new thread running compressor_thread_loop. Returns a wrapper holding the
// sending end, the thread and the shared Outcome that the thread fills in.
common::IoResult<std::unique_ptr<DedicatedThreadBlockCompressorImpl>> DedicatedThreadBlockCompressorImpl::start(
    std::unique_ptr<BlockCompressorImpl> impl) {
  // A bounded channel makes the writer wait when the thread falls behind, instead of queueing
  // blocks without limit.
  auto [sender, receiver] = common::bounded<BlockCompressorMessage>(kCompressorChannelCapacity);
  // Shared by the thread and the wrapper: the thread writes result before it ends, and the wrapper
  // reads it only after join.
  auto outcome = std::make_shared<Outcome>();
  // The thread body must be copyable; the move-only state travels in a shared box.
  struct Box {
    common::Receiver<BlockCompressorMessage> receiver;
    std::unique_ptr<BlockCompressorImpl> impl;
  };
  auto box = std::make_shared<Box>(Box{std::move(receiver), std::move(impl)});
  auto thread = spawn_named_thread(kDocStoreCompressorThreadName, [box, outcome]() {
    // Moved out inside the thread, so from here on the thread alone owns the receiver and the
    // impl.
    auto receiver = std::move(box->receiver);
    auto impl = std::move(box->impl);
    // Exceptions are caught so none escapes the thread; in that case outcome->result stays empty.
    try {
      outcome->result = compressor_thread_loop(std::move(receiver), std::move(impl));
    } catch (...) {
      // Left without a result: harvested as a panicked thread.
    }
  });
  // A failed spawn returns its error and no wrapper is built.
  if (!thread) return std::unexpected(thread.error());
  return std::unique_ptr<DedicatedThreadBlockCompressorImpl>(
      new DedicatedThreadBlockCompressorImpl(std::move(sender), std::move(*thread), std::move(outcome)));
}

// The sender must be reset before joining; otherwise join would wait on a thread still blocked in
// recv.
DedicatedThreadBlockCompressorImpl::~DedicatedThreadBlockCompressorImpl() {
  // Closing the channel lets the thread finish the store it received.
  sender_.reset();
  // thread_ is already empty after close or a harvest, both of which joined it.
  if (thread_ && thread_->joinable()) thread_->join();
}

common::IoResult<void> DedicatedThreadBlockCompressorImpl::compress_block_and_write(common::ByteSpan block,
                                                                                     std::uint32_t num_docs) {
  // The block is copied into the message because the caller's span need not outlive the send.
  return send(WriteBlock{std::vector<std::uint8_t>(block.begin(), block.end()), num_docs});
}

common::IoResult<void> DedicatedThreadBlockCompressorImpl::stack(const StoreReader& reader) {
  return send(StackStore{reader});
}

common::IoResult<void> DedicatedThreadBlockCompressorImpl::close() {
  // Dropping the sender closes the channel, so the thread finishes the store with close() and its
  // result can be harvested.
  sender_.reset();
  return harvest_thread_result();
}

common::IoResult<void> DedicatedThreadBlockCompressorImpl::send(BlockCompressorMessage message) {
  if (sender_) {
    // A failed send means the receiver is gone, which happens only after the loop returned an
    // error or the thread threw.
    if (sender_->send(std::move(message))) return {};
    // The thread has gone; the message is dropped.
  }
  // After a first harvest thread_ is empty, so later sends get "Thread already joined.".
  if (auto r = harvest_thread_result(); !r) return r;
  // Reached when the thread ended successfully, which does not explain why the channel is gone.
  return std::unexpected(other("Unidentified error."));
}

common::IoResult<void> DedicatedThreadBlockCompressorImpl::harvest_thread_result() {
  if (!thread_) return std::unexpected(other("Thread already joined."));
  thread_->join();
  thread_.reset();
  // An empty result means the thread body threw before storing one.
  if (!outcome_->result) return std::unexpected(other("Compressing thread panicked."));
  return *outcome_->result;
}

}  // namespace sarvik::store_detail
