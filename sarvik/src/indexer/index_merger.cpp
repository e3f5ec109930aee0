#include "sarvik/indexer/index_merger.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sarvik/core/log.hpp"
#include "sarvik/fieldnorm/fieldnorm_code.hpp"
#include "sarvik/fieldnorm/fieldnorm_reader.hpp"
#include "sarvik/postings/inverted_index_reader.hpp"
#include "sarvik/postings/segment_postings.hpp"
#include "sarvik/postings/serializer.hpp"
#include "sarvik/store/store_reader.hpp"
#include "sarvik/store/store_writer.hpp"
#include "sarvik/termdict/term_merger.hpp"

namespace sarvik {

namespace {

constexpr std::string_view kLogTarget = "sarvik::indexer::merger";
/// A merged segment holds fewer documents than this (doc ids stay positive as i32).
constexpr std::uint64_t kMaxDocLimit = std::uint64_t{1} << 31;
/// Stores with fewer blocks than this are copied document by document.
constexpr std::size_t kMinStoreBlocksToStack = 6;
/// Checkpoints looked at when counting a store's blocks.
constexpr std::size_t kStoreBlocksLookedAt = 7;
/// Room of the reused positions buffer, in positions.
constexpr std::size_t kPositionsBufferCapacity = 1000;

void log_debug(std::string_view message) { log::emit(log::Level::Debug, kLogTarget, message); }

// Writes "<name> took <elapsed>" at debug level when it ends.
class TimedSection {
 public:
  explicit TimedSection(std::string_view name) : name_(name), start_(std::chrono::steady_clock::now()) {}
  TimedSection(const TimedSection&) = delete;
  TimedSection& operator=(const TimedSection&) = delete;
  ~TimedSection() {
    if (!log::enabled()) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
    log_debug(std::string(name_) + " took " + std::to_string(elapsed.count()) + "µs");
  }

 private:
  std::string_view name_;
  std::chrono::steady_clock::time_point start_;
};

SarvikError io(common::IoError error) { return SarvikError::io_error(std::move(error)); }

// Turns absolute positions into deltas in a reused buffer.
class DeltaComputer {
 public:
  std::span<const std::uint32_t> compute_delta(std::span<const std::uint32_t> positions) {
    if (positions.size() > buffer_.size()) buffer_.resize(positions.size());
    std::uint32_t last = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      buffer_[i] = positions[i] - last;
      last = positions[i];
    }
    return {buffer_.data(), positions.size()};
  }

 private:
  std::vector<std::uint32_t> buffer_ = std::vector<std::uint32_t>(512, 0);
};

// The merged order: new doc d is `addresses[d]` (reader ordinal, old doc).
struct DocIdMapping {
  std::vector<DocAddress> addresses;
  // [reader][old doc] -> new doc, `kNoDoc` for deleted documents.
  std::vector<std::vector<DocId>> old_to_new;
};

constexpr DocId kNoDoc = std::numeric_limits<DocId>::max();

}  // namespace

Result<IndexMerger> IndexMerger::open(Schema schema, IndexSettings settings, std::vector<Segment> segments) {
  std::vector<SegmentReader> readers;
  std::uint64_t max_doc = 0;
  for (const Segment& segment : segments) {
    if (segment.meta().num_docs() == 0) continue;
    auto reader = SegmentReader::open(segment);
    if (!reader) return std::unexpected(std::move(reader.error()));
    max_doc += reader->num_docs();
    readers.push_back(std::move(*reader));
  }
  if (settings.sort_by_field) {
    // The merge order of a sorted index comes from the sort field's fast
    // column; segments carry no columnar data yet, so such merges are refused
    // and the segments stay as they are.
    auto field = schema.get_field(settings.sort_by_field->field);
    if (!field) return std::unexpected(std::move(field.error()));
    return std::unexpected(
        SarvikError::schema_error("Fast field not available: '\"" + settings.sort_by_field->field + "\"'"));
  }
  if (max_doc >= kMaxDocLimit) {
    return std::unexpected(SarvikError::invalid_argument(
        "The segment resulting from this merge would have " + std::to_string(max_doc) +
        " docs,which exceeds the limit " + std::to_string(kMaxDocLimit) + "."));
  }
  return IndexMerger(std::move(schema), std::move(settings), std::move(readers));
}

namespace {

DocIdMapping stacked_mapping(const std::vector<SegmentReader>& readers) {
  DocIdMapping mapping;
  mapping.old_to_new.resize(readers.size());
  for (std::size_t ord = 0; ord < readers.size(); ++ord) {
    mapping.old_to_new[ord].assign(readers[ord].max_doc(), kNoDoc);
    DocIdsAlive alive = readers[ord].doc_ids_alive();
    for (auto doc = alive.next(); doc; doc = alive.next()) {
      if (*doc >= readers[ord].max_doc()) break;
      mapping.old_to_new[ord][*doc] = static_cast<DocId>(mapping.addresses.size());
      mapping.addresses.push_back(DocAddress{static_cast<std::uint32_t>(ord), *doc});
    }
  }
  return mapping;
}

Result<void> write_fieldnorms(const Schema& schema, const std::vector<SegmentReader>& readers,
                              const DocIdMapping& mapping, SegmentSerializer& serializer) {
  log_debug("write-fieldnorms");
  std::optional<FieldNormsSerializer> fieldnorms = serializer.extract_fieldnorms_serializer();
  if (!fieldnorms) return {};
  std::vector<std::uint8_t> buffer;
  for (std::size_t field_id = 0; field_id < schema.num_fields(); ++field_id) {
    const Field field = Field::from_field_id(static_cast<std::uint32_t>(field_id));
    const FieldEntry& entry = schema.get_field_entry(field);
    if (!(entry.is_indexed() && entry.has_fieldnorms())) continue;
    std::vector<FieldNormReader> field_readers;
    for (const SegmentReader& reader : readers) {
      auto norms = reader.get_fieldnorms_reader(field);
      if (!norms) return std::unexpected(std::move(norms.error()));
      field_readers.push_back(std::move(*norms));
    }
    buffer.clear();
    buffer.reserve(mapping.addresses.size());
    for (const DocAddress& address : mapping.addresses) {
      buffer.push_back(field_readers[address.segment_ord].norm_id(address.doc_id));
    }
    if (auto done = fieldnorms->serialize_field(field, common::ByteSpan(buffer)); !done) {
      return std::unexpected(io(std::move(done.error())));
    }
  }
  if (auto done = std::move(*fieldnorms).close(); !done) return std::unexpected(io(std::move(done.error())));
  return {};
}

// The field's token count in the merged segment, estimated for readers with deletes.
Result<std::uint64_t> estimate_total_num_tokens(Field field, const std::vector<SegmentReader>& readers,
                                                const std::vector<std::shared_ptr<const InvertedIndexReader>>& indexes) {
  std::uint64_t total = 0;
  for (std::size_t ord = 0; ord < readers.size(); ++ord) {
    const SegmentReader& reader = readers[ord];
    if (!reader.has_deletes()) {
      total += indexes[ord]->total_num_tokens();
      continue;
    }
    auto norms = reader.fieldnorms_readers().field_reader(field);
    if (!norms) return std::unexpected(std::move(norms.error()));
    if (*norms) {
      std::array<std::uint64_t, 256> histogram{};
      DocIdsAlive alive = reader.doc_ids_alive();
      for (auto doc = alive.next(); doc; doc = alive.next()) ++histogram[(*norms)->norm_id(*doc)];
      for (std::size_t id = 0; id < histogram.size(); ++id) {
        total += histogram[id] * fieldnorm_id_to_length(static_cast<std::uint8_t>(id));
      }
    } else if (reader.max_doc() > 0) {
      total += static_cast<std::uint64_t>(static_cast<double>(indexes[ord]->total_num_tokens()) *
                                          (static_cast<double>(reader.num_docs()) / reader.max_doc()));
    }
  }
  return total;
}

Result<void> write_postings_for_field(Field field, IndexRecordOption record_option,
                                      const std::vector<SegmentReader>& readers, const DocIdMapping& mapping,
                                      std::optional<FieldNormReader> fieldnorm_reader,
                                      InvertedIndexSerializer& postings_serializer) {
  TimedSection timed("write-postings-for-field");
  std::vector<std::uint32_t> positions;
  positions.reserve(kPositionsBufferCapacity);
  DeltaComputer delta_computer;

  std::vector<std::shared_ptr<const InvertedIndexReader>> indexes;
  std::vector<TermStreamer<>> streams;
  for (const SegmentReader& reader : readers) {
    auto inverted = reader.inverted_index(field);
    if (!inverted) return std::unexpected(std::move(inverted.error()));
    auto stream = (*inverted)->terms().range().into_stream();
    if (!stream) return std::unexpected(io(std::move(stream.error())));
    streams.push_back(std::move(*stream));
    indexes.push_back(std::move(*inverted));
  }
  TermMerger merger(std::move(streams));

  auto total_num_tokens = estimate_total_num_tokens(field, readers, indexes);
  if (!total_num_tokens) return std::unexpected(std::move(total_num_tokens.error()));
  auto field_serializer = postings_serializer.new_field(field, *total_num_tokens, std::move(fieldnorm_reader));
  if (!field_serializer) return std::unexpected(io(std::move(field_serializer.error())));

  std::vector<std::pair<std::size_t, SegmentPostings>> kept;
  while (merger.advance()) {
    kept.clear();
    std::uint32_t total_doc_freq = 0;
    for (const auto& [ord, term_ord] : merger.current_term_ordinals()) {
      auto term_info = indexes[ord]->terms().term_info_from_ord(term_ord);
      if (!term_info) return std::unexpected(io(std::move(term_info.error())));
      auto postings = indexes[ord]->read_postings_from_terminfo(*term_info, record_option);
      if (!postings) return std::unexpected(io(std::move(postings.error())));
      const auto& alive = readers[ord].alive_bitset();
      const std::uint32_t doc_freq = alive ? postings->doc_freq_given_deletes(*alive) : term_info->doc_freq;
      if (doc_freq == 0) continue;
      total_doc_freq += doc_freq;
      kept.emplace_back(ord, std::move(*postings));
    }
    if (total_doc_freq == 0) continue;
    const bool has_term_freq = !kept.front().second.block_cursor().block_freqs().empty();
    for (const auto& [ord, postings] : kept) {
      if (postings.block_cursor().block_freqs().empty() == has_term_freq) {
        return std::unexpected(SarvikError::data_corruption(
            DataCorruption::comment_only("Term freqs are inconsistent across segments")));
      }
    }
    if (auto opened = field_serializer->new_term(merger.key(), total_doc_freq, has_term_freq); !opened) {
      return std::unexpected(io(std::move(opened.error())));
    }
    for (auto& [ord, postings] : kept) {
      const std::vector<DocId>& old_to_new = mapping.old_to_new[ord];
      for (DocId doc = postings.doc(); doc != DOC_ID_END; doc = postings.advance()) {
        if (doc >= old_to_new.size() || old_to_new[doc] == kNoDoc) continue;
        std::uint32_t term_freq = 0;
        if (has_term_freq) {
          postings.positions(positions);
          term_freq = postings.term_frequency();
        } else {
          positions.clear();
        }
        field_serializer->write_doc(old_to_new[doc], term_freq, delta_computer.compute_delta(positions));
      }
    }
    if (auto closed = field_serializer->close_term(); !closed) return std::unexpected(io(std::move(closed.error())));
  }
  // The merger also stops on a damaged dictionary: that must fail the merge, not cut its terms short.
  if (const auto& damaged = merger.error()) return std::unexpected(io(common::IoError(*damaged)));
  if (auto closed = std::move(*field_serializer).close(); !closed) {
    return std::unexpected(io(std::move(closed.error())));
  }
  return {};
}

Result<void> write_postings(const Schema& schema, const std::vector<SegmentReader>& readers,
                            const DocIdMapping& mapping, SegmentSerializer& serializer) {
  log_debug("write-postings");
  auto fieldnorms_file = serializer.segment().open_read(SegmentFileKind::FieldNormsFile);
  if (!fieldnorms_file) return std::unexpected(SarvikError::open_read_error(std::move(fieldnorms_file.error())));
  auto fieldnorm_readers =
      FieldNormReaders::open(*fieldnorms_file, static_cast<std::uint32_t>(mapping.addresses.size()));
  if (!fieldnorm_readers) return std::unexpected(std::move(fieldnorm_readers.error()));
  for (std::size_t field_id = 0; field_id < schema.num_fields(); ++field_id) {
    const Field field = Field::from_field_id(static_cast<std::uint32_t>(field_id));
    auto fieldnorm_reader = fieldnorm_readers->field_reader(field);
    if (!fieldnorm_reader) return std::unexpected(std::move(fieldnorm_reader.error()));
    const std::optional<IndexRecordOption> record_option =
        field_record_option_for_reading(schema.get_field_entry(field));
    if (!record_option) continue;
    if (auto done = write_postings_for_field(field, *record_option, readers, mapping, std::move(*fieldnorm_reader),
                                             serializer.postings_serializer());
        !done) {
      return done;
    }
  }
  return {};
}

Result<void> write_storable_fields(const std::vector<SegmentReader>& readers, SegmentSerializer& serializer,
                                   Compressor compressor) {
  TimedSection timed("write-storable-fields");
  log_debug("write-storable-field");
  log_debug("trivial-doc-id-mapping");
  StoreWriter& store_writer = serializer.store_writer();
  for (const SegmentReader& reader : readers) {
    auto store = reader.store_reader(1);
    if (!store) return std::unexpected(std::move(store.error()));
    std::size_t blocks = 0;
    for (auto it = store->checkpoints().begin(); it != std::default_sentinel && blocks < kStoreBlocksLookedAt; ++it) {
      ++blocks;
    }
    if (!reader.has_deletes() && blocks >= kMinStoreBlocksToStack && store->decompressor().compressor() == compressor) {
      if (auto done = store_writer.stack(*store); !done) return std::unexpected(io(std::move(done.error())));
      continue;
    }
    const common::ReadOnlyBitSet* alive = reader.alive_bitset() ? &reader.alive_bitset()->bitset() : nullptr;
    RawDocIterator docs = store->iter_raw(alive);
    for (auto bytes = docs.next(); bytes; bytes = docs.next()) {
      if (!*bytes) return std::unexpected(std::move(bytes->error()));
      if (auto done = store_writer.store_bytes((*bytes)->as_slice()); !done) {
        return std::unexpected(io(std::move(done.error())));
      }
    }
  }
  return {};
}

}  // namespace

Result<std::uint32_t> IndexMerger::write(SegmentSerializer serializer) && {
  const DocIdMapping mapping = stacked_mapping(readers_);
  if (auto done = write_fieldnorms(schema_, readers_, mapping, serializer); !done) {
    return std::unexpected(std::move(done.error()));
  }
  if (auto done = write_postings(schema_, readers_, mapping, serializer); !done) {
    return std::unexpected(std::move(done.error()));
  }
  log_debug("write-storagefields");
  if (auto done = write_storable_fields(readers_, serializer, settings_.docstore_compression); !done) {
    return std::unexpected(std::move(done.error()));
  }
  // The ".fast" file keeps an empty body, as the segment writer leaves it,
  // until segments carry columnar data.
  log_debug("write-fastfields");
  log_debug("close-serializer");
  if (auto done = std::move(serializer).close(); !done) return std::unexpected(std::move(done.error()));
  return static_cast<std::uint32_t>(mapping.addresses.size());
}

}  // namespace sarvik
