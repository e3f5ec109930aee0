/*
 * Turns index metadata into pretty JSON text and back. Writing builds an ordered JSON value from
 * settings, segments, schema, opstamp and the optional payload. Reading walks the text with a
 * streaming reader: read_struct handles each record in object or array form, and small readers
 * handle enums, nullable values and numbers. Parsed segments come out untracked and are registered
 * with an inventory by track. save_metas and save_new_metas write the text through the directory's
 * atomic write.
 */
#include "sarvik/index/index_meta.hpp"

#include <array>
#include <utility>

#include "corvel/utf8.hpp"
#include "corvel/json_record.hpp"
#include "corvel/debug_quote.hpp"
#include "sarvik/core/log.hpp"
#include "sarvik/schema/schema_json.hpp"

namespace sarvik {

namespace {

constexpr std::string_view kIndexMetaLog = "sarvik::index::index_meta";

using corvel::json::Error;
using corvel::json::OrderedValue;
using corvel::json::Reader;

template <class T>
using Read = std::expected<T, Error>;
using Done = std::expected<void, Error>;

// ---- writing ----

OrderedValue settings_to_json(const IndexSettings& settings) {
  // The sort entry is omitted when unset, and the dedicated-thread flag is written only when
  // false.
  OrderedValue out = OrderedValue::object();
  if (settings.sort_by_field) {
    OrderedValue sort = OrderedValue::object();
    sort["field"] = settings.sort_by_field->field;
    // Order is written by variant name, which is the string form read_order accepts.
    sort["order"] = settings.sort_by_field->order == Order::Asc ? "Asc" : "Desc";
    out["sort_by_field"] = std::move(sort);
  }
  out["docstore_compression"] = std::string(compressor_name(settings.docstore_compression));
  if (!settings.docstore_compress_dedicated_thread) out["docstore_compress_dedicated_thread"] = false;
  out["docstore_blocksize"] = settings.docstore_blocksize;
  return out;
}

OrderedValue segment_to_json(const SegmentMeta& meta) {
  OrderedValue out = OrderedValue::object();
  out["segment_id"] = meta.id().hyphenated_string();
  out["max_doc"] = meta.max_doc();
  if (const auto& deletes = meta.deletes()) {
    OrderedValue d = OrderedValue::object();
    d["num_deleted_docs"] = deletes->num_deleted_docs;
    d["opstamp"] = deletes->opstamp;
    out["deletes"] = std::move(d);
  } else {
    // The deletes key is always present, and it is null when the segment has none.
    out["deletes"] = nullptr;
  }
  return out;
}

// ---- reading ----

/// Reads a record whose fields are `names`, given as an object (any order,
/// unknown keys skipped, no key twice, the `required` ones present; missing
/// ones reported in declared order) or as a list of its values in declared
/// order, of which the first `positional_min` must be present.
template <std::size_t N, class ReadField>
Done read_struct(Reader& reader, std::string_view expecting, const std::array<std::string_view, N>& names,
                 const std::array<bool, N>& required, std::size_t positional_min, ReadField&& read_field) {
  // In array form, values come in declared order. With names field and order and positional_min 2,
  // ["f"] fails with an invalid length of 1. A missing element at or past positional_min ends the
  // record and leaves that field untouched.
  if (reader.peek() == '[') {
    if (auto begun = reader.begin_array(expecting); !begun) return begun;
    for (std::size_t i = 0; i < N; ++i) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        if (i >= positional_min) return {};
        return std::unexpected(reader.fail(corvel::json::invalid_length(
            i, std::string(expecting) + " with " + std::to_string(N) + (N == 1 ? " element" : " elements"))));
      }
      if (auto done = read_field(i); !done) return done;
    }
    return reader.end_array();
  }
  std::array<bool, N> seen{};
  auto members = corvel::json::read_members(reader, expecting, [&](std::string key) -> Done {
    std::size_t index = 0;
    while (index < N && names[index] != key) ++index;
    // An unknown key has its value skipped, so records with extra keys still read.
    if (index == N) return reader.skip_value();
    if (seen[index]) return std::unexpected(reader.fail(corvel::json::duplicate_field(names[index])));
    seen[index] = true;
    return read_field(index);
  });
  if (!members) return members;
  // Required fields are checked only after the whole object was read, so an earlier read error
  // takes precedence over a missing field.
  for (std::size_t i = 0; i < N; ++i) {
    if (required[i] && !seen[i]) return std::unexpected(reader.fail(corvel::json::missing_field(names[i])));
  }
  return {};
}

/// Reads null as none, anything else with `read`.
template <class ReadValue>
auto read_nullable(Reader& reader, ReadValue&& read)
    -> std::expected<std::optional<typename std::invoke_result_t<ReadValue&>::value_type>, Error> {
  // Only the next character is looked at: 'n' is read as a whole value, and anything else goes to
  // read.
  if (reader.peek() == 'n') {
    auto null = reader.read_value();  // "null", or the reader's error for a bad literal
    if (!null) return std::unexpected(null.error());
    return std::nullopt;
  }
  auto value = read();
  if (!value) return std::unexpected(value.error());
  return std::optional(std::move(*value));
}

/// Stores a successful read into `slot`.
template <class T, class U>
Done store(Read<U> value, T& slot) {
  // A failed read leaves slot unchanged and passes the error on.
  if (!value) return std::unexpected(value.error());
  slot = std::move(*value);
  return {};
}

Read<std::uint32_t> read_u32(Reader& reader) {
  // The value is read as a u64 bounded by UINT32_MAX, so the cast keeps it whole.
  auto v = reader.read_u64("u32", UINT32_MAX);
  if (!v) return std::unexpected(v.error());
  return static_cast<std::uint32_t>(*v);
}

Read<Order> read_order(Reader& reader) {
  constexpr std::string_view kWhat = "enum Order";
  auto by_name = [&](const std::string& name) -> Read<Order> {
    if (name == "Asc") return Order::Asc;
    if (name == "Desc") return Order::Desc;
    return std::unexpected(reader.error("unknown variant `" + name + "`, expected `Asc` or `Desc`"));
  };
  // Accepts "Asc" or "Desc" as a string, or the same name as the single key of an object whose
  // value is null, such as {"Desc": null}.
  const auto next = reader.peek();
  if (next == '"') {
    auto name = reader.read_string(kWhat);
    if (!name) return std::unexpected(name.error());
    return by_name(*name);
  }
  if (next != '{') return std::unexpected(reader.invalid_type(kWhat));
  // The object form names the variant as its one key, with null (a unit) as value.
  const Error single_key{"invalid value: map, expected map with a single key"};
  if (auto begun = reader.begin_object(kWhat); !begun) return std::unexpected(begun.error());
  auto key = reader.next_key();
  if (!key) return std::unexpected(key.error());
  // An empty object and an object with a second key both fail with the single-key error; an
  // unknown name fails before its value is read.
  if (!*key) return std::unexpected(reader.fail(single_key));
  auto order = by_name(**key);
  if (!order) return order;
  auto unit = reader.read_value();
  if (!unit) return std::unexpected(unit.error());
  if (!unit->is_null()) {
    return std::unexpected(reader.error(corvel::json::invalid_type(*unit, corvel::json::NullWord::Null, "unit").message));
  }
  auto end = reader.next_key();
  if (!end) return std::unexpected(end.error());
  if (*end) return std::unexpected(reader.fail(single_key));
  return order;
}

Read<Compressor> read_compressor(Reader& reader) {
  auto name = reader.read_string("a string");
  if (!name) return std::unexpected(name.error());
  auto compressor = compressor_from_name(*name);
  // The name is looked up with compressor_from_name, and its error message becomes a reader error.
  if (!compressor) return std::unexpected(reader.error(compressor.error()));
  return *compressor;
}

Read<IndexSortByField> read_sort_by_field(Reader& reader) {
  IndexSortByField sort;
  static constexpr std::array<std::string_view, 2> kNames{"field", "order"};
  // Both fields are required in object form and must both be present in array form.
  auto done = read_struct(reader, "struct IndexSortByField", kNames, {true, true}, 2, [&](std::size_t i) -> Done {
    if (i == 0) return store(reader.read_string("a string"), sort.field);
    return store(read_order(reader), sort.order);
  });
  if (!done) return std::unexpected(done.error());
  return sort;
}

Read<IndexSettings> read_index_settings(Reader& reader) {
  IndexSettings settings;
  static constexpr std::array<std::string_view, 4> kNames{"sort_by_field", "docstore_compression",
                                                          "docstore_compress_dedicated_thread",
                                                          "docstore_blocksize"};
  // Every field is optional in object form and keeps its value from a default IndexSettings when
  // missing; the array form needs at least sort_by_field.
  auto done = read_struct(reader, "struct IndexSettings", kNames, {false, false, false, false}, 1,
                          [&](std::size_t i) -> Done {
                            switch (i) {
                              case 0:
                                // A null sort_by_field gives no sort field.
                                return store(read_nullable(reader, [&] { return read_sort_by_field(reader); }),
                                             settings.sort_by_field);
                              case 1: return store(read_compressor(reader), settings.docstore_compression);
                              case 2:
                                return store(reader.read_bool("a boolean"),
                                             settings.docstore_compress_dedicated_thread);
                              default: return store(reader.read_u64("usize"), settings.docstore_blocksize);
                            }
                          });
  if (!done) return std::unexpected(done.error());
  return settings;
}

Read<DeleteMeta> read_delete_meta(Reader& reader) {
  DeleteMeta deletes;
  static constexpr std::array<std::string_view, 2> kNames{"num_deleted_docs", "opstamp"};
  auto done = read_struct(reader, "struct DeleteMeta", kNames, {true, true}, 2, [&](std::size_t i) -> Done {
    if (i == 0) return store(read_u32(reader), deletes.num_deleted_docs);
    return store(reader.read_u64("u64"), deletes.opstamp);
  });
  if (!done) return std::unexpected(done.error());
  return deletes;
}

Read<SegmentId> read_segment_id(Reader& reader) {
  auto text = reader.read_string("a string");
  if (!text) return std::unexpected(text.error());
  auto id = SegmentId::from_uuid_string(*text);
  if (!id) return std::unexpected(reader.error(std::move(id.error())));
  return *id;
}

Read<InnerSegmentMeta> read_inner_segment_meta(Reader& reader) {
  std::optional<SegmentId> segment_id;
  std::uint32_t max_doc = 0;
  std::optional<DeleteMeta> deletes;
  static constexpr std::array<std::string_view, 3> kNames{"segment_id", "max_doc", "deletes"};
  // segment_id and max_doc are required, and deletes may be absent or null; the array form needs
  // all three.
  auto done = read_struct(reader, "struct InnerSegmentMeta", kNames, {true, true, false}, 3,
                          [&](std::size_t i) -> Done {
                            if (i == 0) return store(read_segment_id(reader), segment_id);
                            if (i == 1) return store(read_u32(reader), max_doc);
                            return store(read_nullable(reader, [&] { return read_delete_meta(reader); }), deletes);
                          });
  if (!done) return std::unexpected(done.error());
  // A segment cannot have more deleted documents than documents; every count
  // derived from the record (live documents, merge choices) relies on it.
  if (deletes && deletes->num_deleted_docs > max_doc) {
    return std::unexpected(reader.fail(Error{"invalid value: num_deleted_docs " +
                                             std::to_string(deletes->num_deleted_docs) + " is above max_doc " +
                                             std::to_string(max_doc)}));
  }
  // segment_id is set here because it is required in both forms.
  return InnerSegmentMeta{
      .segment_id = *segment_id,
      .max_doc = max_doc,
      .deletes = deletes,
      .include_temp_doc_store = default_temp_store(),
  };
}

Read<std::vector<InnerSegmentMeta>> read_segments(Reader& reader) {
  std::vector<InnerSegmentMeta> segments;
  // Segments are read in order, and the first bad segment ends the list with its error.
  auto done = corvel::json::read_elements(reader, "a sequence", [&]() -> Done {
    auto segment = read_inner_segment_meta(reader);
    if (!segment) return std::unexpected(segment.error());
    segments.push_back(std::move(*segment));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return segments;
}

Read<UntrackedIndexMeta> read_untracked_index_meta(Reader& reader) {
  std::vector<InnerSegmentMeta> segments;
  IndexSettings settings;
  std::optional<Schema> schema;
  Opstamp opstamp = 0;
  std::optional<std::string> payload;
  static constexpr std::array<std::string_view, 5> kNames{"segments", "index_settings", "schema", "opstamp",
                                                          "payload"};
  // segments, schema and opstamp are required as keys, and the array form needs all five values.
  auto done = read_struct(reader, "struct UntrackedIndexMeta", kNames, {true, false, true, true, false}, 5,
                          [&](std::size_t i) -> Done {
                            switch (i) {
                              case 0: return store(read_segments(reader), segments);
                              case 1: return store(read_index_settings(reader), settings);
                              case 2: return store(read_schema(reader), schema);
                              case 3: return store(reader.read_u64("u64"), opstamp);
                              default:
                                return store(read_nullable(reader, [&] { return reader.read_string("a string"); }),
                                             payload);
                            }
                          });
  if (!done) return std::unexpected(done.error());
  // schema is set here because it is required in both forms.
  return UntrackedIndexMeta{
      .segments = std::move(segments),
      .index_settings = std::move(settings),
      .schema = std::move(*schema),
      .opstamp = opstamp,
      .payload = std::move(payload),
  };
}

}  // namespace

std::expected<UntrackedIndexMeta, Error> UntrackedIndexMeta::from_json_text(std::string_view text) {
  return corvel::json::read_text(text, corvel::json::NullWord::Null, read_untracked_index_meta);
}

// Consumes the record: each segment is moved into inventory.track in order, so the result has one
// tracked meta per parsed segment.
IndexMeta UntrackedIndexMeta::track(const SegmentMetaInventory& inventory) && {
  std::vector<SegmentMeta> tracked;
  tracked.reserve(segments.size());
  for (auto& segment : segments) tracked.push_back(inventory.track(std::move(segment)));
  return IndexMeta{
      .index_settings = std::move(index_settings),
      .segments = std::move(tracked),
      .schema = std::move(schema),
      .opstamp = opstamp,
      .payload = std::move(payload),
  };
}

common::IoResult<std::string> index_meta_to_json_text(const IndexMeta& meta) {
  // The writer would replace bad UTF-8; refuse it instead, so the file never
  // says something other than what the caller asked for.
  const bool bad_payload = meta.payload && !corvel::is_valid_utf8(*meta.payload);
  const bool bad_sort = meta.index_settings.sort_by_field &&
                        !corvel::is_valid_utf8(meta.index_settings.sort_by_field->field);
  if (bad_payload || bad_sort) {
    return std::unexpected(common::IoError::invalid_data("meta.json can only hold UTF-8 text"));
  }
  // Keys are set in the order index_settings, segments, schema, opstamp, payload, and payload is
  // left out when none.
  OrderedValue root = OrderedValue::object();
  root["index_settings"] = settings_to_json(meta.index_settings);
  OrderedValue segments = OrderedValue::array();
  for (const auto& segment : meta.segments) segments.push_back(segment_to_json(segment));
  root["segments"] = std::move(segments);
  root["schema"] = to_json(meta.schema);
  root["opstamp"] = meta.opstamp;
  if (meta.payload) root["payload"] = *meta.payload;
  std::string text;
  text.reserve(128);
  text += corvel::json::write_pretty(root);
  // The text ends with a newline, which the debug log in save_metas strips before quoting.
  text += '\n';
  return text;
}

Result<void> save_metas(const IndexMeta& meta, const Directory& directory) {
  log::emit(log::Level::Info, kIndexMetaLog, "save metas");
  auto text = index_meta_to_json_text(meta);
  if (!text) return std::unexpected(SarvikError::io_error(std::move(text.error())));
  // The directory is synced before the meta file is replaced atomically, and save_new_metas syncs
  // once more afterwards.
  if (auto synced = directory.sync_directory(); !synced) {
    return std::unexpected(SarvikError::io_error(std::move(synced.error())));
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
  if (auto written = directory.atomic_write(META_FILEPATH, {bytes, text->size()}); !written) {
    return std::unexpected(SarvikError::io_error(std::move(written.error())));
  }
  // The quoted text is built only when logging is on.
  if (log::enabled()) {
    std::string_view shown(*text);
    shown.remove_suffix(1);
    log::emit(log::Level::Debug, kIndexMetaLog, "Saved metas " + corvel::debug_quote(shown));
  }
  return {};
}

// Writes metas for an empty index: no segments, opstamp 0 and no payload.
Result<void> save_new_metas(const Schema& schema, const IndexSettings& settings, const Directory& directory) {
  const IndexMeta meta{
      .index_settings = settings,
      .segments = {},
      .schema = schema,
      .opstamp = 0,
      .payload = std::nullopt,
  };
  if (auto saved = save_metas(meta, directory); !saved) return saved;
  if (auto synced = directory.sync_directory(); !synced) {
    return std::unexpected(SarvikError::io_error(std::move(synced.error())));
  }
  return {};
}

}  // namespace sarvik
