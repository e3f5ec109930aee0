/*
 * Turns the JSON object values of one document's field into postings. index_json_values checks
 * that each value is an object. index_json_object and index_json_value then walk it depth-first,
 * pushing each key onto the shared JsonPathWriter and popping it afterwards, so
 * json_path_writer.as_str() names the path of the leaf being indexed. Each leaf becomes a term in
 * term_buffer whose value bytes start with a 4-byte big-endian path id and a type code. Strings go
 * through the analyzer and PostingsWriter::index_text; other scalars are appended as 8 big-endian
 * bytes and subscribed at position 0.
 */
#include "sarvik/postings/json_indexing.hpp"

#include <string>
#include <string_view>

#include "corvel/debug_quote.hpp"
#include "sarvik/common/endian.hpp"
#include "sarvik/common/monotonic.hpp"

namespace sarvik::json_utils {

namespace {

// Ids live in ctx and are shared by every field and document indexed with it. A path seen for the
// first time gets the next id, which PathToUnorderedId sets to the number of paths it already
// holds.
std::uint32_t path_id(IndexingContext& ctx, std::string_view path) {
  if (auto id = ctx.path_to_unordered_id.get_id(path)) {
    return *id;
  }
  return ctx.path_to_unordered_id.insert_new_path(path);
}

/// Cuts the term back to its header and writes the path id and type code.
void prepare_leaf_term(Term& term, std::uint32_t id, Type type) {
  // Cutting back to length 0 drops the path and value of the previous leaf, so this leaf's bytes
  // start right after the header.
  term.truncate_value_bytes(0);
  std::uint8_t bytes[5];
  common::store_be(bytes, id);
  bytes[4] = to_code(type);
  // Example: for path id 7 and type code c, the five bytes are 00 00 00 07 c.
  term.append_bytes(std::span<const std::uint8_t>(bytes, 5));
}

template <class T>
void append_be(Term& term, T value) {
  // Big-endian bytes make unsigned values sort bytewise in the same order as numerically.
  std::uint8_t bytes[sizeof(T)];
  common::store_be(bytes, value);
  term.append_bytes(std::span<const std::uint8_t>(bytes, sizeof(T)));
}

Result<void> not_implemented(std::string_view what) {
  return std::unexpected(SarvikError::schema_error("not implemented: " + std::string(what) +
                                                   " support in dynamic fields is not yet implemented"));
}

}  // namespace

Result<void> index_json_values(DocId doc, std::span<const OwnedValue* const> values, TextAnalyzer& analyzer,
                               bool expand_dots_enabled, Term& term_buffer, PostingsWriter& postings_writer,
                               const FieldEntry& field_entry, JsonPathWriter& json_path_writer,
                               IndexingContext& ctx) {
  json_path_writer.clear();
  json_path_writer.set_expand_dots(expand_dots_enabled);
  // One position state per path serves all values of this call, so text under the same path in a
  // second value continues the positions of the first rather than restarting them.
  IndexingPositionsPerPath positions_per_path;
  for (const OwnedValue* value : values) {
    const ReferenceValue view = value->as_value();
    auto object = view.as_object();
    // Only objects are accepted at the top level; the error names the field's value type and its
    // quoted name.
    if (!object) {
      return std::unexpected(SarvikError::schema_error(
          "Expected a " + std::string(type_name(field_entry.field_type().value_type())) + " for field " +
          corvel::debug_quote(field_entry.name())));
    }
    // The first failing value stops indexing, and later values are not visited.
    if (auto done = index_json_object(doc, *object, analyzer, term_buffer, json_path_writer, postings_writer, ctx,
                                      positions_per_path);
        !done) {
      return done;
    }
  }
  return {};
}

Result<void> index_json_object(DocId doc, ObjectMapIter object, TextAnalyzer& analyzer, Term& term_buffer,
                               JsonPathWriter& json_path_writer, PostingsWriter& postings_writer,
                               IndexingContext& ctx, IndexingPositionsPerPath& positions_per_path) {
  while (auto entry = object.next()) {
    json_path_writer.push(entry->first);
    auto done = index_json_value(doc, entry->second->as_value(), analyzer, term_buffer, json_path_writer,
                                 postings_writer, ctx, positions_per_path);
    // The key is popped before the error check, so the path writer is back at the parent's depth
    // even when indexing fails.
    json_path_writer.pop();
    if (!done) {
      return done;
    }
  }
  return {};
}

Result<void> index_json_value(DocId doc, const ReferenceValue& value, TextAnalyzer& analyzer, Term& term_buffer,
                              JsonPathWriter& json_path_writer, PostingsWriter& postings_writer,
                              IndexingContext& ctx, IndexingPositionsPerPath& positions_per_path) {
  if (const ReferenceValueLeaf* leaf = value.as_leaf()) {
    const auto& payload = leaf->payload();
    // Rebuilds the term prefix for the current path, appends the 8-byte encoded value and records
    // it once at position 0, because non-text leaves carry no token positions.
    const auto subscribe = [&](Type type, std::uint64_t encoded) {
      prepare_leaf_term(term_buffer, path_id(ctx, json_path_writer.as_str()), type);
      append_be<std::uint64_t>(term_buffer, encoded);
      postings_writer.subscribe(doc, 0, term_buffer, ctx);
    };
    switch (leaf->kind()) {
      // A null leaf adds no term.
      case LeafKind::Null:
        return {};
      case LeafKind::Str: {
        const std::string_view text = std::get<std::string_view>(payload);
        auto token_stream = analyzer.token_stream(text);
        // The same path id picks both the term prefix and the position state, so repeated text at
        // one path keeps advancing its positions.
        const std::uint32_t id = path_id(ctx, json_path_writer.as_str());
        prepare_leaf_term(term_buffer, id, Type::Str);
        FieldPositionState& state = positions_per_path.get_position_from_id(id);
        postings_writer.index_text(doc, *token_stream, term_buffer, ctx, state);
        return {};
      }
      case LeafKind::U64:
        subscribe(Type::U64, std::get<std::uint64_t>(payload));
        return {};
      case LeafKind::I64:
        subscribe(Type::I64, common::i64_to_u64(std::get<std::int64_t>(payload)));
        return {};
      case LeafKind::F64:
        subscribe(Type::F64, common::f64_to_u64(std::get<double>(payload)));
        return {};
      case LeafKind::Date:
        // Dates are cut to whole seconds before encoding, so two times within the same second give
        // the same term.
        subscribe(Type::Date, common::i64_to_u64(std::get<common::DateTime>(payload).truncate(common::DateTimePrecision::Seconds).into_timestamp_nanos()));
        return {};
      case LeafKind::Bool:
        subscribe(Type::Bool, std::get<bool>(payload) ? 1 : 0);
        return {};
      case LeafKind::Facet:
        // These kinds end indexing of the whole document with a schema error.
        return not_implemented("Facet");
      case LeafKind::Bytes:
        return not_implemented("Bytes");
      case LeafKind::IpAddr:
        return not_implemented("IP address");
      case LeafKind::PreTokStr:
        return not_implemented("Pre-tokenized string");
    }
    // Reached only for a kind not listed in the switch.
    return {};
  }
  if (auto elements = value.as_array()) {
    // Nothing is pushed for array elements, so they are indexed at the array's own path, and
    // nested arrays flatten the same way.
    while (const OwnedValue* element = elements->next()) {
      if (auto done = index_json_value(doc, element->as_value(), analyzer, term_buffer, json_path_writer,
                                       postings_writer, ctx, positions_per_path);
          !done) {
        return done;
      }
    }
    return {};
  }
  // Any value that is neither a leaf nor an array is taken as an object.
  return index_json_object(doc, *value.as_object(), analyzer, term_buffer, json_path_writer, postings_writer, ctx,
                           positions_per_path);
}

}  // namespace sarvik::json_utils
