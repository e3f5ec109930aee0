// Fuzz target: a segment whose files come from the engine's segment writer
// but for one, replaced by the input (first byte: which file, rest: its body,
// finished with a valid footer), opened with the segment reader as searches,
// merges and delete application open it: every field's inverted index and
// its terms' postings with positions, every field's norms, the stored
// documents, every fast-field column's values and the alive documents.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "sarvik/index/segment_reader.hpp"
#include "segment_files.hpp"

namespace {

namespace fuzz = corvel::fuzz;

// Bounds on the work per input: damaged term infos may claim huge document counts.
constexpr int kMaxTermsPerField = 64;
constexpr int kMaxDocsPerTerm = 512;

struct Sample {
  sarvik::Index index = fuzz::sample_index();
  sarvik::Segment segment = fuzz::write_sample_segment(index);
  std::vector<std::vector<std::uint8_t>> bodies;

  Sample() {
    for (const sarvik::SegmentFileKind kind : fuzz::kSegmentFileKinds) {
      bodies.push_back(kind == sarvik::SegmentFileKind::DeleteBitSetFile ? fuzz::sample_delete_body()
                                                                         : fuzz::file_body(segment, kind));
    }
  }
};

void write_file(const sarvik::Segment& segment, sarvik::SegmentFileKind kind, sarvik::common::ByteSpan body) {
  auto file = segment.open_write(kind);
  if (!file) return;
  if (!file->write_all(body)) return;
  (void)sarvik::common::terminate(std::move(*file));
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
  // Fast fields: every column, each document's values where the column
  // holds them, and each fast field's lenient u64 column as sorting reads it.
  if (auto columns = reader.fast_fields().columnar().iter_columns()) {
    for (const auto& [name, handle] : *columns) {
      auto column = handle.open();
      if (!column) continue;
      // The values of each document's value rows that the column holds.
      const auto values_of = [&](const auto& typed, sarvik::DocId doc) {
        using Value = std::decay_t<decltype(typed.values->get_val(0))>;
        std::vector<Value> values;
        const std::uint32_t held = typed.values ? typed.values->num_vals() : 0;
        const auto rows = typed.index.value_row_ids(doc);
        for (auto row = rows.start; row < rows.end && row < held; ++row) values.push_back(typed.values->get_val(row));
        return values;
      };
      std::visit(
          [&](const auto& typed) {
            for (sarvik::DocId doc = 0; doc < reader.max_doc(); ++doc) {
              if constexpr (requires { typed.ordinals; }) {
                for (const std::uint64_t ord : values_of(typed.ordinals, doc)) (void)typed.ord_to_bytes(ord);
              } else {
                (void)values_of(typed, doc);
              }
            }
          },
          column->variant());
    }
  }
  for (const auto& entry : reader.schema().fields()) (void)reader.fast_fields().u64_lenient_for_type(std::nullopt, entry.name());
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
  const sarvik::common::ByteSpan input(data + 1, size - 1);

  // A new segment id per input: every file name is new.
  const sarvik::Segment fresh = sample.index.new_segment().with_max_doc(fuzz::kSampleDocs);
  const sarvik::Segment segment = fuzz::kSegmentFileKinds[replaced] == sarvik::SegmentFileKind::DeleteBitSetFile
                                      ? fresh.with_meta(fresh.meta().with_delete_meta(1, 5))
                                      : fresh;
  for (std::size_t k = 0; k < fuzz::kSegmentFileKinds.size(); ++k) {
    const sarvik::SegmentFileKind kind = fuzz::kSegmentFileKinds[k];
    if (kind == sarvik::SegmentFileKind::DeleteBitSetFile && k != replaced) continue;
    write_file(segment, kind, k == replaced ? input : sarvik::common::ByteSpan(sample.bodies[k]));
  }
  if (auto reader = sarvik::SegmentReader::open(segment)) exercise(*reader);
  for (const sarvik::SegmentFileKind kind : fuzz::kSegmentFileKinds) {
    (void)sample.index.directory().delete_file(segment.relative_path(kind));
  }
  return 0;
}
