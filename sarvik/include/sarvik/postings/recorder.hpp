#pragma once
// Recorders: the per-term records of the in-memory inverted index. Each keeps
// its term's documents (and frequencies, positions) as a VInt byte stream in
// an arena list, and replays the stream into a field serializer.
//
// Streams (VInt = the engine's VInt, last byte with the top bit set):
// | recorder               | per document                                                  |
// |------------------------|---------------------------------------------------------------|
// | DocIdRecorder          | VInt(doc - previous doc)                                      |
// | TermFrequencyRecorder  | VInt(doc delta), then VInt(tf) once the document closes; the  |
// |                        | last document's tf stays in the record                        |
// | TfAndPositionRecorder  | VInt(doc delta), VInt(position + 1) per occurrence, then      |
// |                        | VInt(0) once the document closes; the last one has no 0       |

#include <cstdint>
#include <optional>
#include <vector>

#include "sarvik/common/io_error.hpp"
#include "sarvik/core/doc_address.hpp"
#include "sarvik/postings/doc_id_mapping.hpp"
#include "sarvik/postings/serializer.hpp"
#include "sarvik/stacker/expull.hpp"
#include "sarvik/stacker/memory_arena.hpp"

namespace sarvik {

/// Byte and u32 buffers lent to recorders while a field is serialized,
/// reused from term to term.
struct BufferLender {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> u32s;
};

namespace recorder_detail {

/// A document replayed from a stream: its id, frequency and where its
/// position deltas start in the lender's u32 buffer.
struct ReplayedDoc {
  DocId doc;
  std::uint32_t term_freq;
  std::size_t deltas_start;
};

/// Writes replayed documents, sorted by their new ids when `doc_id_map` is
/// given (the ids were remapped already).
[[nodiscard]] common::IoResult<void> write_replayed(std::vector<ReplayedDoc>& docs, const DocIdMapping* doc_id_map,
                                                    const std::vector<std::uint32_t>& deltas,
                                                    FieldSerializer& serializer);

}  // namespace recorder_detail

/// Documents only.
struct DocIdRecorder {
  static constexpr bool kHasTermFreq = false;

  stacker::ExpUnrolledLinkedList stack;
  DocId current_doc = 0;

  [[nodiscard]] DocId current_doc_id() const { return current_doc; }
  [[nodiscard]] std::optional<std::uint32_t> term_doc_freq() const { return std::nullopt; }
  void start_doc(DocId doc, stacker::MemoryArena& arena) {
    stacker::ExpUnrolledLinkedListWriter(stack, arena).write_u32_vint(doc - current_doc);
    current_doc = doc;
  }
  void add_position(std::uint32_t, stacker::MemoryArena&) {}
  void end_doc(stacker::MemoryArena&) {}

  /// Replays the stream into `serializer` (each document with frequency 0).
  [[nodiscard]] common::IoResult<void> serialize(const stacker::MemoryArena& arena, const DocIdMapping* doc_id_map,
                                                 FieldSerializer& serializer, BufferLender& lender) const;
};

/// Documents and term frequencies.
struct TermFrequencyRecorder {
  static constexpr bool kHasTermFreq = true;

  stacker::ExpUnrolledLinkedList stack;
  DocId current_doc = 0;
  std::uint32_t current_tf = 0;
  std::uint32_t term_doc_count = 0;

  [[nodiscard]] DocId current_doc_id() const { return current_doc; }
  [[nodiscard]] std::optional<std::uint32_t> term_doc_freq() const { return term_doc_count; }
  void start_doc(DocId doc, stacker::MemoryArena& arena) {
    ++term_doc_count;
    stacker::ExpUnrolledLinkedListWriter(stack, arena).write_u32_vint(doc - current_doc);
    current_doc = doc;
    current_tf = 0;
  }
  void add_position(std::uint32_t, stacker::MemoryArena&) { ++current_tf; }
  void end_doc(stacker::MemoryArena& arena) {
    stacker::ExpUnrolledLinkedListWriter(stack, arena).write_u32_vint(current_tf);
  }

  [[nodiscard]] common::IoResult<void> serialize(const stacker::MemoryArena& arena, const DocIdMapping* doc_id_map,
                                                 FieldSerializer& serializer, BufferLender& lender) const;
};

/// Documents, term frequencies and positions.
struct TfAndPositionRecorder {
  static constexpr bool kHasTermFreq = true;

  stacker::ExpUnrolledLinkedList stack;
  DocId current_doc = 0;
  std::uint32_t term_doc_count = 0;

  [[nodiscard]] DocId current_doc_id() const { return current_doc; }
  [[nodiscard]] std::optional<std::uint32_t> term_doc_freq() const { return term_doc_count; }
  void start_doc(DocId doc, stacker::MemoryArena& arena) {
    ++term_doc_count;
    stacker::ExpUnrolledLinkedListWriter(stack, arena).write_u32_vint(doc - current_doc);
    current_doc = doc;
  }
  void add_position(std::uint32_t position, stacker::MemoryArena& arena) {
    stacker::ExpUnrolledLinkedListWriter(stack, arena).write_u32_vint(position + 1);
  }
  void end_doc(stacker::MemoryArena& arena) { stacker::ExpUnrolledLinkedListWriter(stack, arena).write_u32_vint(0); }

  [[nodiscard]] common::IoResult<void> serialize(const stacker::MemoryArena& arena, const DocIdMapping* doc_id_map,
                                                 FieldSerializer& serializer, BufferLender& lender) const;
};

}  // namespace sarvik
