/*
 * Holds the PostingsWriter variants that record terms in the shared term index during indexing and
 * write them out at flush. SpecializedPostingsWriter<R> keeps one recorder R per term key in
 * ctx.term_index, fed by subscribe, and index_text turns a token stream into those calls.
 * JsonPostingsWriter splits a JSON field between a text writer using R and a non-text writer using
 * DocIdRecorder. At serialization it rebuilds each dictionary key from its ordered path and picks
 * the recorder type from the term's type code. posting_writer_from_field_entry chooses writer and
 * recorder from the field's kind and record option.
 */
#include "sarvik/postings/postings_writer.hpp"

#include <algorithm>
#include <string>

#include "sarvik/common/panic.hpp"
#include "sarvik/core/log.hpp"
#include "sarvik/postings/recorder.hpp"
#include "sarvik/schema/type.hpp"

namespace sarvik {

namespace {

constexpr std::string_view kPostingsWriterLog = "sarvik::postings::postings_writer";

// Room of the JSON key buffer: header, path and value of most terms.
constexpr std::size_t kJsonKeyCapacity = 53;

/// The writer of one recorder type.
template <class R>
class SpecializedPostingsWriter final : public PostingsWriter {
 public:
  void subscribe(DocId doc, std::uint32_t position, const Term& term, IndexingContext& ctx) override {
    // Every call counts as one token, including the position-0 calls made for non-text JSON
    // leaves.
    ++total_num_tokens_;
    stacker::MemoryArena& arena = ctx.arena;
    ctx.term_index.mutate_or_create<R>(term.serialized_term(), [&](std::optional<R> existing) {
      // A new term starts its first document at once; the recorder returned from the lambda is
      // what the term index keeps.
      if (!existing) {
        R recorder;
        recorder.start_doc(doc, arena);
        recorder.add_position(position, arena);
        return recorder;
      }
      R recorder = *existing;
      // Calls for one term must arrive grouped by document: any doc id that differs from the
      // current one ends that document and opens a new one, even if the id came earlier.
      if (recorder.current_doc_id() != doc) {
        recorder.end_doc(arena);
        recorder.start_doc(doc, arena);
      }
      recorder.add_position(position, arena);
      return recorder;
    });
  }

  [[nodiscard]] common::IoResult<void> serialize(std::span<const TermEntry> term_entries,
                                                 std::span<const std::string>, const DocIdMapping* doc_id_map,
                                                 const IndexingContext& ctx,
                                                 FieldSerializer& serializer) const override {
    // One lender reuses its byte and u32 buffers across all terms of the field.
    BufferLender lender;
    for (const TermEntry& entry : term_entries) {
      if (auto r = serialize_one_term<R>(entry.bytes, entry.recorder_addr, doc_id_map, ctx, serializer, lender);
          !r) {
        return r;
      }
    }
    return common::io_ok();
  }

  void index_text(DocId doc, tokenizer_api::TokenStream& token_stream, Term& term_buffer, IndexingContext& ctx,
                  FieldPositionState& state) override {
    index_text_with(*this, doc, token_stream, term_buffer, ctx, state);
  }

  [[nodiscard]] std::uint64_t total_num_tokens() const override { return total_num_tokens_; }

  /// Writes one term whose recorder (of type Rec) is at `addr`.
  template <class Rec>
  static common::IoResult<void> serialize_one_term(std::span<const std::uint8_t> key, stacker::Addr addr,
                                                   const DocIdMapping* doc_id_map, const IndexingContext& ctx,
                                                   FieldSerializer& serializer, BufferLender& lender) {
    // Rec must be the type the term was recorded with, since the arena bytes at addr are read as
    // that type.
    const Rec recorder = ctx.term_index.memory_arena().read<Rec>(addr);
    // The term doc frequency, 0 when the recorder has none, goes to new_term, where it only feeds
    // the BM25 weight.
    if (auto r = serializer.new_term(key, recorder.term_doc_freq().value_or(0), Rec::kHasTermFreq); !r) return r;
    if (auto r = recorder.serialize(ctx.arena, doc_id_map, serializer, lender); !r) return r;
    return serializer.close_term();
  }

  /// Records every token of a value through `writer.subscribe`.
  static void index_text_with(PostingsWriter& writer, DocId doc, tokenizer_api::TokenStream& token_stream,
                              Term& term_buffer, IndexingContext& ctx, FieldPositionState& state) {
    // Bytes already in the buffer, such as a JSON path id and type code, stay as the prefix of
    // every token's term.
    const std::size_t path_end = term_buffer.serialized_value_bytes().size();
    std::uint32_t end_position = state.end_position;
    std::uint32_t num_tokens = 0;
    token_stream.process([&](const tokenizer_api::Token& token) {
      // A dropped token takes no position and is not counted in num_tokens.
      if (token.text.size() > MAX_TOKEN_LEN) {
        log::emit(log::Level::Warn, kPostingsWriterLog,
                  "A token exceeding MAX_TOKEN_LEN (" + std::to_string(token.text.size()) + ">" +
                      std::to_string(MAX_TOKEN_LEN) +
                      ") was dropped. Search for MAX_TOKEN_LEN in the documentation for more information.");
        return;
      }
      term_buffer.truncate_value_bytes(path_end);
      term_buffer.append_bytes(std::string_view(token.text));
      // Token positions are offset by where the previous value of this field or path ended.
      const std::uint32_t start = state.end_position + static_cast<std::uint32_t>(token.position);
      end_position = std::max(end_position, start + static_cast<std::uint32_t>(token.position_length));
      writer.subscribe(doc, start, term_buffer, ctx);
      ++num_tokens;
    });
    // Example: from end_position 0, tokens at positions 0 and 1 with length 1 reach 2, so the next
    // value starts at 3 and leaves one unused position between values. A value with no tokens
    // still advances the position by 1.
    state.end_position = end_position + 1;
    state.num_tokens += num_tokens;
    // Leaves term_buffer holding only its prefix, as the caller passed it.
    term_buffer.truncate_value_bytes(path_end);
  }

 private:
  std::uint64_t total_num_tokens_ = 0;
};

/// The writer of a JSON field: text leaves with recorder R, other leaves with
/// documents only.
template <class R>
class JsonPostingsWriter final : public PostingsWriter {
 public:
  void subscribe(DocId doc, std::uint32_t position, const Term& term, IndexingContext& ctx) override {
    // Non-text JSON leaves arrive here, through the lambda in index_json_value, and are recorded
    // with doc ids only.
    non_text_writer_.subscribe(doc, position, term, ctx);
  }

  void index_text(DocId doc, tokenizer_api::TokenStream& token_stream, Term& term_buffer, IndexingContext& ctx,
                  FieldPositionState& state) override {
    text_writer_.index_text(doc, token_stream, term_buffer, ctx, state);
  }

  [[nodiscard]] std::uint64_t total_num_tokens() const override {
    // Both writers record into the same term index, so the field's token count is their sum.
    return text_writer_.total_num_tokens() + non_text_writer_.total_num_tokens();
  }

  [[nodiscard]] common::IoResult<void> serialize(std::span<const TermEntry> term_entries,
                                                 std::span<const std::string> ordered_paths,
                                                 const DocIdMapping* doc_id_map, const IndexingContext& ctx,
                                                 FieldSerializer& serializer) const override {
    // Header of a JSON term of field 0; the dictionary key is what follows it.
    std::vector<std::uint8_t> key = {0, 0, 0, 0, to_code(Type::Json)};
    // Only a reservation for the common case; longer keys grow the vector.
    key.reserve(kJsonKeyCapacity);
    std::size_t path_end = Term::kHeaderLen;
    std::optional<std::uint32_t> previous_path;
    BufferLender lender;
    for (const TermEntry& entry : term_entries) {
      // Entries arrive sorted by ordered path, so the path bytes are rebuilt only when the path
      // changes.
      if (previous_path != entry.ordered_path_id) {
        key.resize(Term::kHeaderLen);
        for (char c : ordered_paths[entry.ordered_path_id]) {
          // A 0x00 inside a path becomes '0', as in PathToUnorderedId's key form, so the 0 pushed
          // next is the only path terminator in the key.
          key.push_back(c == '\0' ? static_cast<std::uint8_t>('0') : static_cast<std::uint8_t>(c));
        }
        key.push_back(0);  // end of path
        path_end = key.size();
        previous_path = entry.ordered_path_id;
      }
      key.resize(path_end);
      key.insert(key.end(), entry.bytes.begin(), entry.bytes.end());
      // Example: for path "x" the dictionary key is 'x', 0x00, the type code, then the value
      // bytes.
      const auto dictionary_key = std::span<const std::uint8_t>(key).subspan(Term::kHeaderLen);
      // Empty bytes or an unknown type code end the process with a panic.
      const std::optional<Type> type = entry.bytes.empty() ? std::nullopt : type_from_code(entry.bytes[0]);
      if (!type) common::panic("The term has an invalid type code");
      common::IoResult<void> written;
      // Text terms were recorded by text_writer_ with R and all others by non_text_writer_ with
      // DocIdRecorder, so the type code selects the matching recorder to read back.
      if (*type == Type::Str) {
        written = SpecializedPostingsWriter<R>::template serialize_one_term<R>(dictionary_key, entry.recorder_addr,
                                                                               doc_id_map, ctx, serializer, lender);
      } else {
        written = SpecializedPostingsWriter<R>::template serialize_one_term<DocIdRecorder>(
            dictionary_key, entry.recorder_addr, doc_id_map, ctx, serializer, lender);
      }
      if (!written) return written;
    }
    return common::io_ok();
  }

 private:
  SpecializedPostingsWriter<R> text_writer_;
  SpecializedPostingsWriter<DocIdRecorder> non_text_writer_;
};

template <template <class> class W>
std::unique_ptr<PostingsWriter> writer_for(IndexRecordOption option) {
  // WithFreqsAndPositions and WithFreqs get their own recorders. Basic, and any value the switch
  // does not list, records doc ids only.
  switch (option) {
    case IndexRecordOption::WithFreqsAndPositions:
      return std::make_unique<W<TfAndPositionRecorder>>();
    case IndexRecordOption::WithFreqs:
      return std::make_unique<W<TermFrequencyRecorder>>();
    case IndexRecordOption::Basic:
      break;
  }
  return std::make_unique<W<DocIdRecorder>>();
}

}  // namespace

std::unique_ptr<PostingsWriter> posting_writer_from_field_entry(const FieldEntry& field_entry) {
  const IndexRecordOption option = field_record_option(field_entry);
  // JSON fields get the split writer, and every other field gets a single specialized writer.
  if (field_entry.field_type().kind() == FieldType::Kind::JsonObject) return writer_for<JsonPostingsWriter>(option);
  return writer_for<SpecializedPostingsWriter>(option);
}

}  // namespace sarvik
