#pragma once
// The document store's layered skip index: checkpoints that map a `DocId` to
// the block holding it, their builder and their reader.
//
// Checkpoint block (every value an engine VInt):
// | field       | content                                                  |
// |-------------|----------------------------------------------------------|
// | count       | number of checkpoints n (at most 8)                       |
// | first doc   | doc start of the first checkpoint (only when n > 0)       |
// | first byte  | byte start of the first checkpoint (only when n > 0)      |
// | n pairs     | per checkpoint: doc end - doc start, byte end - byte start |
// Each checkpoint starts where the previous one ends, in docs and in bytes.
//
// Skip index:
// | field       | content                                                  |
// |-------------|----------------------------------------------------------|
// | layer count | VInt L (0 for a store without documents)                 |
// | layer ends  | L VInts: cumulative end of each layer's bytes, counted    |
// |             | from the first byte after this list, coarsest layer first |
// | layers      | the layers' bytes, coarsest first, layer 0 last           |
// Layer 0 has one checkpoint per data block (its bytes in the data area);
// a checkpoint of layer k + 1 covers one checkpoint block of layer k (its
// bytes inside layer k). The coarsest layer is a single checkpoint block.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "sarvik/common/io_error.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/core/doc_address.hpp"

namespace sarvik {

/// Checkpoints per checkpoint block.
inline constexpr std::size_t kCheckpointBlockLen = 8;

/// A range of documents [doc_start, doc_end) and the bytes [byte_start,
/// byte_end) that hold them.
struct Checkpoint {
  DocId doc_start = 0;
  DocId doc_end = 0;
  std::uint64_t byte_start = 0;
  std::uint64_t byte_end = 0;

  /// Whether this checkpoint starts where `prev` ends, in docs and in bytes.
  [[nodiscard]] bool follows(const Checkpoint& prev) const {
    return doc_start == prev.doc_end && byte_start == prev.byte_end;
  }

  friend bool operator==(const Checkpoint&, const Checkpoint&) = default;
};

/// Up to 8 checkpoints that follow one another, and their serialized form.
class CheckpointBlock {
 public:
  CheckpointBlock() { checkpoints_.reserve(2 * kCheckpointBlockLen); }

  /// Appends `checkpoint`, which must follow the last one (a broken invariant
  /// otherwise: "assertion failed: checkpoint.follows(prev_checkpoint)").
  void push(const Checkpoint& checkpoint);
  void clear() { checkpoints_.clear(); }
  [[nodiscard]] bool empty() const { return checkpoints_.empty(); }
  [[nodiscard]] std::size_t len() const { return checkpoints_.size(); }
  [[nodiscard]] const std::vector<Checkpoint>& checkpoints() const { return checkpoints_; }
  /// The range covering every checkpoint of the (non-empty) block.
  [[nodiscard]] Checkpoint covering() const;

  /// Appends the serialized form to `out`.
  void serialize(std::vector<std::uint8_t>& out) const;
  /// Replaces the block's content with the block at the front of `data` and
  /// advances past it. An empty input is unexpected end of input; VInts that
  /// run past the input, or doc counts and positions that overflow, are
  /// invalid data. On failure the block is empty.
  [[nodiscard]] common::IoResult<void> deserialize(common::ByteSpan& data);

 private:
  std::vector<Checkpoint> checkpoints_;
};

/// Collects the checkpoints of the blocks written, in order, and serializes
/// the layers when the store is closed.
class SkipIndexBuilder {
 public:
  /// Adds the checkpoint of the next block; it must follow the previous one
  /// (a broken invariant otherwise).
  void insert(const Checkpoint& checkpoint);
  /// Writes the skip index (consumes the builder's content); the writer's error is returned.
  [[nodiscard]] common::IoResult<void> serialize_into(common::Write& out) &&;

 private:
  struct LayerBuilder {
    std::vector<std::uint8_t> buffer;
    CheckpointBlock block;
    // Serializes the pending block at the end of the buffer and returns the
    // checkpoint that describes it for the layer above; none when empty.
    std::optional<Checkpoint> flush_block();
  };
  std::vector<LayerBuilder> layers_;
};

/// Reads the checkpoints of one layer in order, one checkpoint block at a
/// time. A remainder that is empty or does not decode ends the layer.
class LayerCursor {
 public:
  using value_type = Checkpoint;
  using difference_type = std::ptrdiff_t;

  LayerCursor() = default;
  explicit LayerCursor(common::OwnedBytes bytes) : bytes_(std::move(bytes)), done_(false) { advance(); }

  [[nodiscard]] const Checkpoint& operator*() const { return block_.checkpoints()[index_]; }
  LayerCursor& operator++() {
    ++index_;
    if (index_ >= block_.len()) advance();
    return *this;
  }
  void operator++(int) { ++*this; }
  [[nodiscard]] bool done() const { return done_; }
  friend bool operator==(const LayerCursor& c, std::default_sentinel_t) { return c.done_; }

 private:
  // Decodes blocks until one holds a checkpoint, or the layer ends.
  void advance();

  common::OwnedBytes bytes_;
  std::size_t position_ = 0;
  CheckpointBlock block_;
  std::size_t index_ = 0;
  bool done_ = true;
};

/// A layer read as a range of checkpoints.
struct LayerRange {
  common::OwnedBytes bytes;
  [[nodiscard]] LayerCursor begin() const { return LayerCursor(bytes); }
  [[nodiscard]] std::default_sentinel_t end() const { return {}; }
};

/// An opened skip index: its layers as views of the skip index bytes.
class SkipIndex {
 public:
  SkipIndex() = default;
  /// Reads the layer list. A list that does not decode, ends that decrease or
  /// ends past the bytes are a damaged store (invalid data).
  [[nodiscard]] static common::IoResult<SkipIndex> open(common::OwnedBytes bytes);

  [[nodiscard]] std::size_t num_layers() const { return layers_.size(); }
  /// The checkpoint of layer 0 whose documents end after `target`: found by
  /// scanning each layer, coarsest first, from the byte start of the
  /// checkpoint chosen in the layer above. None when some layer has no such
  /// checkpoint. With no layers at all: docs [0, 1), bytes [0, 0).
  [[nodiscard]] std::optional<Checkpoint> seek(DocId target) const;
  /// The checkpoints of layer 0 in order (empty without layers).
  [[nodiscard]] LayerRange checkpoints() const;

 private:
  explicit SkipIndex(std::vector<common::OwnedBytes> layers) : layers_(std::move(layers)) {}
  // Coarsest first.
  std::vector<common::OwnedBytes> layers_;
};

}  // namespace sarvik
