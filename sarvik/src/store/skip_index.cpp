/*
 * Builds and reads a multi-layer skip index over doc store checkpoints. The builder puts every
 * checkpoint into layer 0. When a layer's block reaches kCheckpointBlockLen, the block is
 * serialized into that layer's buffer, and one checkpoint covering it, with byte offsets inside
 * that buffer, goes into the layer above. Serialization writes a list of cumulative layer ends,
 * then the layers coarsest first. A reader seeks from the coarsest layer down, following each
 * found checkpoint's byte_start into the next finer layer.
 */
#include "sarvik/store/skip_index.hpp"

#include <limits>
#include <string>

#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/common/panic.hpp"
#include "sarvik/common/vint.hpp"

namespace sarvik {

namespace {

common::IoError checkpoint_overflow() {
  return common::IoError::invalid_data("doc store checkpoint block corrupted: a range overflows");
}

}  // namespace

// Checkpoints within a block must follow one another; a break is caught by check.
void CheckpointBlock::push(const Checkpoint& checkpoint) {
  if (!checkpoints_.empty()) {
    common::check(checkpoint.follows(checkpoints_.back()), "checkpoint.follows(prev_checkpoint)");
  }
  checkpoints_.push_back(checkpoint);
}

// Call only on a non-empty block, since it reads the first and last entries without checking.
Checkpoint CheckpointBlock::covering() const {
  return Checkpoint{checkpoints_.front().doc_start, checkpoints_.back().doc_end, checkpoints_.front().byte_start,
                    checkpoints_.back().byte_end};
}

// Layout: the count, then the first doc_start and byte_start, then a document count and byte count
// per checkpoint, all as variable-length integers. An empty block is just the count 0.
void CheckpointBlock::serialize(std::vector<std::uint8_t>& out) const {
  common::VInt::serialize_into_vec(checkpoints_.size(), out);
  if (checkpoints_.empty()) return;
  common::VInt::serialize_into_vec(checkpoints_.front().doc_start, out);
  common::VInt::serialize_into_vec(checkpoints_.front().byte_start, out);
  for (const Checkpoint& c : checkpoints_) {
    common::VInt::serialize_into_vec(c.doc_end - c.doc_start, out);
    common::VInt::serialize_into_vec(c.byte_end - c.byte_start, out);
  }
}

common::IoResult<void> CheckpointBlock::deserialize(common::ByteSpan& data) {
  checkpoints_.clear();
  // Empty input fails with unexpected EOF, unlike a block whose stored count is 0.
  if (data.empty()) return std::unexpected(common::IoError::unexpected_eof());
  // Every failure clears the partly read checkpoints, so the block is never left half-filled.
  auto fail = [&](common::IoError error) -> common::IoResult<void> {
    checkpoints_.clear();
    return std::unexpected(std::move(error));
  };
  auto count = common::try_read_u32_vint(data);
  if (!count) return fail(count.error());
  if (*count == 0) return {};
  auto doc = common::try_read_u32_vint(data);
  if (!doc) return fail(doc.error());
  auto byte = common::VInt::deserialize_u64(data);
  if (!byte) return fail(byte.error());
  // Each checkpoint takes at least two bytes: never reserve past what is left.
  checkpoints_.reserve(std::min<std::size_t>(*count, data.size() / 2));
  std::uint64_t doc_start = *doc;
  std::uint64_t byte_start = *byte;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto num_docs = common::try_read_u32_vint(data);
    if (!num_docs) return fail(num_docs.error());
    auto num_bytes = common::try_read_u32_vint(data);
    if (!num_bytes) return fail(num_bytes.error());
    // Sums are taken in 64 bits and checked, so a corrupt length yields checkpoint_overflow
    // instead of wrapping around.
    const std::uint64_t doc_end = doc_start + *num_docs;
    if (doc_end > std::numeric_limits<DocId>::max() ||
        byte_start > std::numeric_limits<std::uint64_t>::max() - *num_bytes) {
      return fail(checkpoint_overflow());
    }
    const std::uint64_t byte_end = byte_start + *num_bytes;
    checkpoints_.push_back(
        Checkpoint{static_cast<DocId>(doc_start), static_cast<DocId>(doc_end), byte_start, byte_end});
    // Each checkpoint starts where the previous one ended, so decoded blocks always chain.
    doc_start = doc_end;
    byte_start = byte_end;
  }
  return {};
}

// Serializes the block into this layer's buffer and returns its covering checkpoint, with the byte
// range set to where the block sits in the buffer. For example, a block written at buffer bytes
// 120..170 yields byte_start 120 and byte_end 170. An empty block returns nothing.
std::optional<Checkpoint> SkipIndexBuilder::LayerBuilder::flush_block() {
  if (block.empty()) return std::nullopt;
  const std::uint64_t start = buffer.size();
  block.serialize(buffer);
  Checkpoint above = block.covering();
  above.byte_start = start;
  above.byte_end = buffer.size();
  block.clear();
  return above;
}

// Carries a checkpoint upward as far as blocks fill. A full layer-0 block pushes its covering
// checkpoint into layer 1, which may in turn fill and push into layer 2, creating the layer if
// none exists.
void SkipIndexBuilder::insert(const Checkpoint& checkpoint) {
  std::optional<Checkpoint> pending = checkpoint;
  for (std::size_t layer = 0; pending; ++layer) {
    if (layer == layers_.size()) layers_.emplace_back();
    LayerBuilder& builder = layers_[layer];
    builder.block.push(*pending);
    pending.reset();
    if (builder.block.len() >= kCheckpointBlockLen) pending = builder.flush_block();
  }
}

// Flushes every layer bottom-up, pushing each layer's covering checkpoint into the next, so
// partial blocks are written and still reachable from the layer above.
common::IoResult<void> SkipIndexBuilder::serialize_into(common::Write& out) && {
  std::optional<Checkpoint> pending;
  for (LayerBuilder& builder : layers_) {
    if (pending) builder.block.push(*pending);
    pending = builder.flush_block();
  }
  // The coarsest layer's own checkpoint is not needed.
  std::vector<std::uint64_t> ends;
  ends.reserve(layers_.size());
  std::uint64_t end = 0;
  // Ends are cumulative and counted from the coarsest layer, matching the order the buffers are
  // written in. For example, buffers of 40 (coarsest) and 300 bytes give ends 40 and 340.
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    end += it->buffer.size();
    ends.push_back(end);
  }
  if (auto r = common::serialize_vint_list(ends, out); !r) return r;
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    if (auto r = out.write_all(it->buffer); !r) return r;
  }
  // The builder is consumed: its layers are cleared.
  layers_.clear();
  return {};
}

// Reads blocks from position_ until a non-empty one is found, skipping blocks with count 0. On a
// read failure or at the end of the bytes, it marks the cursor done with an empty block.
void LayerCursor::advance() {
  index_ = 0;
  while (position_ < bytes_.len()) {
    common::ByteSpan rest = bytes_.as_slice().subspan(position_);
    const std::size_t before = rest.size();
    if (!block_.deserialize(rest)) break;
    position_ += before - rest.size();
    if (!block_.empty()) return;
  }
  block_.clear();
  done_ = true;
}

// Layer slices are taken in stored order, so layers_ runs coarsest first and layers_.back() is the
// finest layer, the one holding the data checkpoints.
common::IoResult<SkipIndex> SkipIndex::open(common::OwnedBytes bytes) {
  common::ByteSpan reader = bytes.as_slice();
  auto ends = common::deserialize_vint_list(reader);
  if (!ends) return std::unexpected(ends.error());
  const std::size_t list_len = bytes.len() - reader.size();
  const std::uint64_t body_len = reader.size();
  std::vector<common::OwnedBytes> layers;
  layers.reserve(ends->size());
  std::uint64_t start = 0;
  for (std::uint64_t end : *ends) {
    // Each end must be at least the previous one and within the body; otherwise the layer slice
    // would fall outside the bytes.
    if (end < start || end > body_len) {
      return std::unexpected(common::IoError::invalid_data(
          "doc store skip index corrupted: layer end " + std::to_string(end) + " outside " +
          std::to_string(start) + ".." + std::to_string(body_len)));
    }
    layers.push_back(bytes.slice({list_len + static_cast<std::size_t>(start), list_len + static_cast<std::size_t>(end)}));
    start = end;
  }
  return SkipIndex(std::move(layers));
}

// In each layer, scans from the offset found in the layer above for the first checkpoint ending
// after target; its byte_start becomes the offset into the next finer layer. For example, with
// target 25 and checkpoints ending at 10, 20 and 30, the third is taken.
std::optional<Checkpoint> SkipIndex::seek(DocId target) const {
  if (layers_.empty()) return Checkpoint{0, 1, 0, 0};
  std::uint64_t offset = 0;
  std::optional<Checkpoint> found;
  for (const common::OwnedBytes& layer : layers_) {
    // The offset comes from stored data, so it is checked against the layer before slicing.
    if (offset > layer.len()) return std::nullopt;
    found.reset();
    for (LayerCursor cursor(layer.slice({static_cast<std::size_t>(offset), layer.len()})); !cursor.done(); ++cursor) {
      if ((*cursor).doc_end > target) {
        found = *cursor;
        break;
      }
    }
    // No checkpoint ends past target, so the document lies beyond the store.
    if (!found) return std::nullopt;
    offset = found->byte_start;
  }
  return found;
}

// Iterates the finest layer, whose checkpoints cover the data area block by block; the range is
// empty for an index without layers.
LayerRange SkipIndex::checkpoints() const {
  if (layers_.empty()) return LayerRange{};
  return LayerRange{layers_.back()};
}

}  // namespace sarvik
