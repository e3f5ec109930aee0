/*
 * Replays the byte streams the three recorders kept in the arena and passes each document to a
 * FieldSerializer. Doc ids are stored as VInt deltas from the previous doc, and the readers sum
 * them back up. Without a doc id mapping, each document is written as soon as it is decoded. With
 * one, documents are collected under their new ids, and write_replayed sorts and writes them,
 * because remapping can break ascending order.
 */
#include "sarvik/postings/recorder.hpp"

#include <algorithm>
#include <span>

#include "sarvik/common/vint.hpp"

namespace sarvik {

namespace recorder_detail {

common::IoResult<void> write_replayed(std::vector<ReplayedDoc>& docs, const DocIdMapping* doc_id_map,
                                      const std::vector<std::uint32_t>& deltas, FieldSerializer& serializer) {
  // Sorting by the new id is needed only when a mapping was applied; the recorded order is already
  // ascending.
  if (doc_id_map != nullptr) {
    std::ranges::sort(docs, {}, &ReplayedDoc::doc);
  }
  for (const ReplayedDoc& d : docs) {
    // A document's position deltas are term_freq values starting at deltas_start in the shared
    // vector; with term_freq 0 the span is empty.
    serializer.write_doc(d.doc, d.term_freq,
                         std::span<const std::uint32_t>(deltas.data() + d.deltas_start, d.term_freq));
  }
  return common::io_ok();
}

}  // namespace recorder_detail

namespace {

// The recorder streams are this process's own bytes: `read_u32_vint` (which
// treats a malformed VInt as a broken invariant) is the right reader.
DocId map_doc(DocId doc, const DocIdMapping* doc_id_map) {
  return doc_id_map != nullptr ? doc_id_map->get_new_doc_id(doc) : doc;
}

}  // namespace

common::IoResult<void> DocIdRecorder::serialize(const stacker::MemoryArena& arena, const DocIdMapping* doc_id_map,
                                                FieldSerializer& serializer, BufferLender& lender) const {
  lender.bytes.clear();
  // Reusing lender.bytes avoids a new allocation for every term.
  stack.read_to_end(arena, lender.bytes);
  common::ByteSpan cursor(lender.bytes);
  DocId doc = 0;
  if (doc_id_map == nullptr) {
    while (!cursor.empty()) {
      // Example: deltas 3, 2 and 5 decode to docs 3, 5 and 10, each written with frequency 0.
      doc += common::read_u32_vint(cursor);
      serializer.write_doc(doc, 0, {});
    }
    return common::io_ok();
  }
  std::vector<recorder_detail::ReplayedDoc> docs;
  while (!cursor.empty()) {
    doc += common::read_u32_vint(cursor);
    docs.push_back({map_doc(doc, doc_id_map), 0, 0});
  }
  return recorder_detail::write_replayed(docs, doc_id_map, lender.u32s, serializer);
}

common::IoResult<void> TermFrequencyRecorder::serialize(const stacker::MemoryArena& arena,
                                                        const DocIdMapping* doc_id_map, FieldSerializer& serializer,
                                                        BufferLender& lender) const {
  lender.bytes.clear();
  stack.read_to_end(arena, lender.bytes);
  common::ByteSpan cursor(lender.bytes);
  std::vector<recorder_detail::ReplayedDoc> docs;
  DocId doc = 0;
  while (!cursor.empty()) {
    // Example: the stream 2, 3, 4 with current_tf 1 gives doc 2 with tf 3, then doc 6 with tf 1.
    doc += common::read_u32_vint(cursor);
    // The last document's frequency is still in the record.
    const std::uint32_t tf = cursor.empty() ? current_tf : common::read_u32_vint(cursor);
    if (doc_id_map == nullptr) {
      serializer.write_doc(doc, tf, {});
    } else {
      docs.push_back({map_doc(doc, doc_id_map), tf, 0});
    }
  }
  if (doc_id_map == nullptr) return common::io_ok();
  return recorder_detail::write_replayed(docs, doc_id_map, lender.u32s, serializer);
}

common::IoResult<void> TfAndPositionRecorder::serialize(const stacker::MemoryArena& arena,
                                                        const DocIdMapping* doc_id_map, FieldSerializer& serializer,
                                                        BufferLender& lender) const {
  lender.bytes.clear();
  lender.u32s.clear();
  stack.read_to_end(arena, lender.bytes);
  common::ByteSpan cursor(lender.bytes);
  std::vector<recorder_detail::ReplayedDoc> docs;
  DocId doc = 0;
  while (!cursor.empty()) {
    doc += common::read_u32_vint(cursor);
    // With a mapping, every document's deltas stay in lender.u32s and each doc records where its
    // own deltas begin. Without one, the vector holds only the current doc's deltas.
    const std::size_t start = doc_id_map == nullptr ? 0 : lender.u32s.size();
    if (doc_id_map == nullptr) lender.u32s.clear();
    // Starting from 1 makes the first delta v - 1. A value of 0 ends the document's list, and the
    // end of the stream ends the last document.
    std::uint32_t previous = 1;
    while (!cursor.empty()) {
      const std::uint32_t v = common::read_u32_vint(cursor);
      if (v == 0) break;
      lender.u32s.push_back(v - previous);
      previous = v;
    }
    // The frequency is the number of positions read for this document.
    const auto tf = static_cast<std::uint32_t>(lender.u32s.size() - start);
    if (doc_id_map == nullptr) {
      serializer.write_doc(doc, tf, lender.u32s);
    } else {
      docs.push_back({map_doc(doc, doc_id_map), tf, start});
    }
  }
  if (doc_id_map == nullptr) return common::io_ok();
  return recorder_detail::write_replayed(docs, doc_id_map, lender.u32s, serializer);
}

}  // namespace sarvik
