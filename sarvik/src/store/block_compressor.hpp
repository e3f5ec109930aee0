#pragma once
// The block compressor behind a `StoreWriter`: compresses and writes blocks,
// stacks stores and closes the file, either on the writer's thread
// (`BlockCompressorImpl`) or on a dedicated thread fed through a bounded
// channel (`DedicatedThreadBlockCompressorImpl`).

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "sarvik/common/channel.hpp"
#include "sarvik/common/counting_writer.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/store/compressors.hpp"
#include "sarvik/store/skip_index.hpp"
#include "sarvik/store/store_reader.hpp"

namespace sarvik::store_detail {

/// What a `StoreWriter` asks of its compressor, wherever it runs.
class BlockCompressor {
 public:
  virtual ~BlockCompressor() = default;
  /// `block` is a finished uncompressed block of `num_docs` (>= 1) documents.
  [[nodiscard]] virtual common::IoResult<void> compress_block_and_write(common::ByteSpan block,
                                                                        std::uint32_t num_docs) = 0;
  [[nodiscard]] virtual common::IoResult<void> stack(const StoreReader& reader) = 0;
  [[nodiscard]] virtual common::IoResult<void> close() = 0;
};

/// Compresses on the calling thread.
class BlockCompressorImpl final : public BlockCompressor {
 public:
  BlockCompressorImpl(Compressor compressor, std::unique_ptr<common::TerminatingWrite> writer)
      : compressor_(compressor), writer_(std::move(writer)) {}

  [[nodiscard]] common::IoResult<void> compress_block_and_write(common::ByteSpan block,
                                                                std::uint32_t num_docs) override;
  [[nodiscard]] common::IoResult<void> stack(const StoreReader& reader) override;
  /// Writes the skip index and the footer, flushes and terminates the file.
  [[nodiscard]] common::IoResult<void> close() override;

 private:
  // Registers the checkpoint of bytes just written.
  [[nodiscard]] common::IoResult<void> register_checkpoint(const Checkpoint& checkpoint);

  Compressor compressor_;
  DocId first_doc_in_block_ = 0;
  SkipIndexBuilder skip_index_builder_;
  std::vector<std::uint8_t> intermediary_buffer_;
  common::CountingWriter<std::unique_ptr<common::TerminatingWrite>> writer_;
};

/// A block to compress, or a store to append whole.
struct WriteBlock {
  std::vector<std::uint8_t> block;
  std::uint32_t num_docs;
};
struct StackStore {
  StoreReader reader;
};
using BlockCompressorMessage = std::variant<WriteBlock, StackStore>;

/// Hands blocks to the "docstore-compressor-thread", which owns a
/// `BlockCompressorImpl`. The thread is always joined: by `close`, by the
/// first send that finds it gone, or by the destructor, which closes the
/// channel so the thread finishes the store it received.
class DedicatedThreadBlockCompressorImpl final : public BlockCompressor {
 public:
  [[nodiscard]] static common::IoResult<std::unique_ptr<DedicatedThreadBlockCompressorImpl>> start(
      std::unique_ptr<BlockCompressorImpl> impl);
  ~DedicatedThreadBlockCompressorImpl() override;

  [[nodiscard]] common::IoResult<void> compress_block_and_write(common::ByteSpan block,
                                                                std::uint32_t num_docs) override;
  [[nodiscard]] common::IoResult<void> stack(const StoreReader& reader) override;
  /// Closes the channel and waits for the thread's result.
  [[nodiscard]] common::IoResult<void> close() override;

  /// Sends a message, blocking while 3 wait. When the thread has gone the
  /// message is dropped and the thread is harvested: its error, else
  /// "Unidentified error.".
  [[nodiscard]] common::IoResult<void> send(BlockCompressorMessage message);

  /// What the thread ended with (written by the thread before it ends).
  struct Outcome {
    std::optional<common::IoResult<void>> result;
  };

 private:
  DedicatedThreadBlockCompressorImpl(common::Sender<BlockCompressorMessage> sender, std::thread thread,
                                     std::shared_ptr<Outcome> outcome)
      : sender_(std::move(sender)), thread_(std::move(thread)), outcome_(std::move(outcome)) {}

  // Waits for the thread: its result; "Thread already joined." when it was
  // joined before; "Compressing thread panicked." when it ended by an escaping fault.
  [[nodiscard]] common::IoResult<void> harvest_thread_result();

  std::optional<common::Sender<BlockCompressorMessage>> sender_;
  std::optional<std::thread> thread_;
  std::shared_ptr<Outcome> outcome_;
};

}  // namespace sarvik::store_detail
