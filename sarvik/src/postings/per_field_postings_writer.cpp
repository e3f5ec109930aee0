/*
 * Holds one PostingsWriter per schema field and writes a segment's whole in-memory term index out
 * through an InvertedIndexSerializer. serialize_postings decodes each term key and turns the
 * unordered JSON path ids from the indexing context into ordered ones. It then sorts all terms by
 * field, path and bytes. Each field's run of terms goes to that field's writer between new_field
 * and close.
 */
#include "sarvik/postings/per_field_postings_writer.hpp"

#include <algorithm>

#include "sarvik/common/endian.hpp"
#include "sarvik/common/panic.hpp"

namespace sarvik {

// Writers are pushed in schema.fields() order but looked up by field id, so the i-th entry must be
// the field whose id is i.
PerFieldPostingsWriter PerFieldPostingsWriter::for_schema(const Schema& schema) {
  PerFieldPostingsWriter per_field;
  per_field.writers_.reserve(schema.num_fields());
  for (const auto& entry : schema.fields()) per_field.writers_.push_back(posting_writer_from_field_entry(entry));
  return per_field;
}

PostingsWriter& PerFieldPostingsWriter::get_for_field_mut(Field field) {
  // A field id beyond the schema's fields panics through check instead of indexing out of range.
  common::check(field.field_id() < writers_.size(), "field.field_id() < num_fields");
  return *writers_[field.field_id()];
}

const PostingsWriter& PerFieldPostingsWriter::get_for_field(Field field) const {
  common::check(field.field_id() < writers_.size(), "field.field_id() < num_fields");
  return *writers_[field.field_id()];
}

namespace {

// Bytes of a JSON term's key before its dictionary bytes: header and path id.
constexpr std::size_t kJsonTermPrefixLen = Term::kHeaderLen + 4;

}  // namespace

Result<void> serialize_postings(const IndexingContext& ctx, const Schema& schema,
                                const PerFieldPostingsWriter& per_field_postings_writers,
                                const FieldNormReaders& fieldnorm_readers, const DocIdMapping* doc_id_map,
                                InvertedIndexSerializer& serializer) {
  // Example: if path "b" got unordered id 0 and "a" got id 1, the ranks are a=0 and b=1, so
  // unordered_to_ordered is [1, 0] and ordered_paths is ["a", "b"].
  const std::vector<std::uint32_t> unordered_to_ordered = ctx.path_to_unordered_id.unordered_id_to_ordered_id();
  const std::vector<std::string> ordered_paths = ctx.path_to_unordered_id.ordered_id_to_path();

  std::vector<TermEntry> entries;
  entries.reserve(ctx.term_index.len());
  for (const auto [key, addr] : ctx.term_index.iter()) {
    // Every key opens with the term header, whose first 4 bytes hold the big-endian field id.
    const Field field = Field::from_field_id(common::load_be<std::uint32_t>(key.data()));
    const bool is_json = schema.get_field_entry(field).field_type().kind() == FieldType::Kind::JsonObject;
    if (is_json) {
      common::check(key.size() >= kJsonTermPrefixLen, "json term holds its path id");
      const std::uint32_t unordered = common::load_be<std::uint32_t>(key.data() + Term::kHeaderLen);
      common::check(unordered < unordered_to_ordered.size(), "path id < number of paths");
      // A JSON entry keeps only the bytes after the path id, type code first, so the sort can
      // order by path rank instead of by the insertion-order id.
      entries.push_back({field, unordered_to_ordered[unordered], key.subspan(kJsonTermPrefixLen), addr});
    } else {
      // Non-JSON terms all share path rank 0, so they sort by field and then by their value bytes
      // alone.
      entries.push_back({field, 0, key.subspan(Term::kHeaderLen), addr});
    }
  }
  // Ordered path ids follow the paths' byte order, and a path never holds the
  // 0x00 that ends it in a key, so this is the byte order of the final keys.
  std::ranges::sort(entries, [](const TermEntry& a, const TermEntry& b) {
    if (a.field != b.field) return a.field < b.field;
    if (a.ordered_path_id != b.ordered_path_id) return a.ordered_path_id < b.ordered_path_id;
    return std::ranges::lexicographical_compare(a.bytes, b.bytes);
  });

  std::span<const TermEntry> rest(entries);
  while (!rest.empty()) {
    const Field field = rest.front().field;
    // Because the sort puts the field first, each field's terms form one contiguous run, and
    // run_len counts them.
    const auto run_len = static_cast<std::size_t>(
        std::ranges::find_if(rest, [field](const TermEntry& e) { return e.field != field; }) - rest.begin());
    const std::span<const TermEntry> run = rest.first(run_len);
    rest = rest.subspan(run_len);

    const PostingsWriter& writer = per_field_postings_writers.get_for_field(field);
    auto fieldnorm_reader = fieldnorm_readers.field_reader(field);
    if (!fieldnorm_reader) return std::unexpected(fieldnorm_reader.error());
    // Only fields with at least one term reach new_field. A fieldnorm error or an I/O error stops
    // serialization of all later fields.
    auto field_serializer = serializer.new_field(field, writer.total_num_tokens(), std::move(*fieldnorm_reader));
    if (!field_serializer) return std::unexpected(SarvikError::io_error(field_serializer.error()));
    if (auto r = writer.serialize(run, ordered_paths, doc_id_map, ctx, *field_serializer); !r) {
      return std::unexpected(SarvikError::io_error(r.error()));
    }
    if (auto r = std::move(*field_serializer).close(); !r) return std::unexpected(SarvikError::io_error(r.error()));
  }
  return {};
}

}  // namespace sarvik
