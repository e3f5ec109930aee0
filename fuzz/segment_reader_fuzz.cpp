// Fuzz target: a segment whose files come from the engine's segment writer
// but for one, replaced by the input (first byte: which file, rest: its body,
// finished with a valid footer), opened with the segment reader as searches,
// merges and delete application open it: every field's inverted index and
// its terms' postings with positions, every field's norms, the stored
// documents, every fast-field column's values and the alive documents.
//
// The segment lives in memory and is written once; an input only swaps its
// one file in and the sample's file back afterwards, so the time per input
// goes to the reader rather than to writing files.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fast_fields_walk.hpp"
#include "sarvik/index/segment_reader.hpp"
#include "segment_files.hpp"

namespace {

namespace fuzz = corvel::fuzz;

// Bounds on the work per input: damaged term infos may claim huge document counts.
constexpr int kMaxTermsPerField = 64;
constexpr int kMaxDocsPerTerm = 512;

// The sample segment and the bodies of its files. Its delete file (with one
// deleted document) exists only while an input stands in for it.
struct Sample {
  sarvik::Index index = fuzz::sample_index();
  sarvik::Segment segment = fuzz::write_sample_segment(index);
  sarvik::Segment with_deletes = segment.with_meta(segment.meta().with_delete_meta(1, 5));
  std::vector<std::vector<std::uint8_t>> bodies;

  Sample() {
    for (const sarvik::SegmentFileKind kind : fuzz::kSegmentFileKinds) {
      bodies.push_back(kind == sarvik::SegmentFileKind::DeleteBitSetFile ? fuzz::sample_delete_body()
                                                                         : fuzz::file_body(segment, kind));
    }
  }
};

// Replaces the segment's file of `kind` with `body` and a valid footer.
void replace_file(const sarvik::Segment& segment, sarvik::SegmentFileKind kind, sarvik::common::ByteSpan body) {
  (void)segment.index().directory().delete_file(segment.relative_path(kind));
  auto file = segment.open_write(kind);
  if (!file) std::abort();  // the harness, not the reader, is broken
  if (!file->write_all(body) || !sarvik::common::terminate(std::move(*file))) std::abort();
}

void exercise(const sarvik::SegmentReader& reader) {
  for (std::uint32_t f = 0; f < reader.schema().num_fields(); ++f) {
    const sarvik::Field field = sarvik::Field::from_field_id(f);
    if (auto norms = reader.get_fieldnorms_reader(field)) {
      for (sarvik::DocId doc = 0; doc < reader.max_doc(); ++doc) (void)norms->fieldnorm(doc);
    }
    auto inverted = reader.inverted_index(field);
    if (!inverted) continue;
    auto stream = (*inverted)->terms().range().into_stream();
    if (!stream) continue;
    std::vector<std::uint32_t> positions;
    for (int t = 0; t < kMaxTermsPerField && stream->advance(); ++t) {
      auto postings = (*inverted)->read_postings_from_terminfo(stream->value(),
                                                               sarvik::IndexRecordOption::WithFreqsAndPositions);
      if (!postings) continue;
      int n = 0;
      for (sarvik::DocId doc = postings->doc(); doc != sarvik::DOC_ID_END && n < kMaxDocsPerTerm;
           doc = postings->advance(), ++n) {
        (void)postings->term_frequency();
        postings->positions(positions);
      }
    }
  }
  fuzz::walk_fast_fields(reader.fast_fields(), reader.schema(), reader.max_doc());
  if (auto store = reader.store_reader(1)) {
    for (sarvik::DocId doc = 0; doc < reader.max_doc(); ++doc) (void)store->get(doc);
  }
  sarvik::DocIdsAlive alive = reader.doc_ids_alive();
  while (alive.next()) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Sample sample;
  if (size == 0) return 0;
  const std::size_t replaced = data[0] % fuzz::kSegmentFileKinds.size();
  const sarvik::SegmentFileKind kind = fuzz::kSegmentFileKinds[replaced];
  const bool deletes = kind == sarvik::SegmentFileKind::DeleteBitSetFile;
  const sarvik::Segment& segment = deletes ? sample.with_deletes : sample.segment;

  replace_file(segment, kind, sarvik::common::ByteSpan(data + 1, size - 1));
  if (auto reader = sarvik::SegmentReader::open(segment)) exercise(*reader);
  if (deletes) {
    (void)segment.index().directory().delete_file(segment.relative_path(kind));
  } else {
    replace_file(segment, kind, sample.bodies[replaced]);
  }
  return 0;
}
