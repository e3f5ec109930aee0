/*
 * Tests how index metadata is rendered as indented JSON text and read back into an
 * UntrackedIndexMeta, and how it is saved as meta.json in a directory. Helpers build metas with an
 * empty schema and create segments through a SegmentMetaInventory. They render text and turn a
 * reader failure into its message string. The writing tests pin the exact output, key order and
 * string escaping. The reading tests cover defaults, unknown keys, alternate UUID spellings, a
 * positional array form and a table of exact error messages with positions. FailingDirectory
 * injects a write failure or a folder sync failure, so the tests can check that a failed save
 * leaves the earlier file unchanged.
 */
#include "sarvik/index/index_meta.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "directory/directory_test_util.hpp"
#include "sarvik/directory/mmap_directory.hpp"
#include "sarvik/schema/schema_json.hpp"

namespace sarvik {
namespace {

constexpr std::string_view kIdA = "6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f";
constexpr std::string_view kIdB = "0a1b2c3d-0000-4000-8000-00000000000b";

Schema empty_schema() { return SchemaBuilder().build(); }

IndexMeta new_meta(IndexSettings settings = {}) {
  return IndexMeta{.index_settings = std::move(settings),
                   .segments = {},
                   .schema = empty_schema(),
                   .opstamp = 0,
                   .payload = std::nullopt};
}

// `track` registers the segment with the inventory and returns the tracked meta. `id` must be a
// valid UUID string, because the parse result is dereferenced directly.
SegmentMeta make_segment(const SegmentMetaInventory& inventory, std::string_view id, std::uint32_t max_doc,
                         std::optional<DeleteMeta> deletes) {
  return inventory.track(InnerSegmentMeta{
      .segment_id = *SegmentId::from_uuid_string(id),
      .max_doc = max_doc,
      .deletes = deletes,
      .include_temp_doc_store = default_temp_store(),
  });
}

std::string text_of(const IndexMeta& meta) {
  auto text = index_meta_to_json_text(meta);
  // On failure this records a test failure and returns an empty string, so the caller's comparison
  // still runs and shows the mismatch.
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

/// The reader's failure text for `text`, or "<ok>".
std::string read_error(std::string_view text) {
  auto meta = UntrackedIndexMeta::from_json_text(text);
  return meta ? std::string("<ok>") : meta.error().text();
}

UntrackedIndexMeta read_ok(std::string_view text) {
  auto meta = UntrackedIndexMeta::from_json_text(text);
  // On failure this reports the input and the reader's message, then returns an empty meta so
  // later checks fail instead of touching a missing value.
  EXPECT_TRUE(meta.has_value()) << text << ": " << (meta ? "" : meta.error().text());
  if (meta) return std::move(*meta);
  return UntrackedIndexMeta{
      .segments = {}, .index_settings = {}, .schema = empty_schema(), .opstamp = 0, .payload = std::nullopt};
}

TEST(IndexMetaText, NewIndex) {
  // With default settings only the compression and blocksize keys are written, and a meta with no
  // payload has no payload key.
  EXPECT_EQ(text_of(new_meta()),
            "{\n"
            "  \"index_settings\": {\n"
            "    \"docstore_compression\": \"lz4\",\n"
            "    \"docstore_blocksize\": 16384\n"
            "  },\n"
            "  \"segments\": [],\n"
            "  \"schema\": [],\n"
            "  \"opstamp\": 0\n"
            "}\n");
}

TEST(IndexMetaText, SegmentsDeletesSettingsAndPayload) {
  const SegmentMetaInventory inventory;
  IndexMeta meta = new_meta(IndexSettings{
      .sort_by_field = IndexSortByField{.field = "date", .order = Order::Desc},
      .docstore_compression = Compressor::None,
      .docstore_compress_dedicated_thread = false,
      .docstore_blocksize = 1000000,
  });
  meta.segments.push_back(make_segment(inventory, kIdA, 3, std::nullopt));
  meta.segments.push_back(make_segment(inventory, kIdB, 7, DeleteMeta{.num_deleted_docs = 2, .opstamp = 12}));
  // The largest u64 checks that the opstamp is printed at full 64-bit width and reads back
  // unchanged.
  meta.opstamp = 18446744073709551615ULL;
  meta.payload = "line\n\"quoted\" \\ caf\xc3\xa9 \x01";
  EXPECT_EQ(text_of(meta),
            "{\n"
            "  \"index_settings\": {\n"
            "    \"sort_by_field\": {\n"
            "      \"field\": \"date\",\n"
            "      \"order\": \"Desc\"\n"
            "    },\n"
            "    \"docstore_compression\": \"none\",\n"
            "    \"docstore_compress_dedicated_thread\": false,\n"
            "    \"docstore_blocksize\": 1000000\n"
            "  },\n"
            "  \"segments\": [\n"
            "    {\n"
            "      \"segment_id\": \"6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f\",\n"
            "      \"max_doc\": 3,\n"
            "      \"deletes\": null\n"
            "    },\n"
            "    {\n"
            "      \"segment_id\": \"0a1b2c3d-0000-4000-8000-00000000000b\",\n"
            "      \"max_doc\": 7,\n"
            "      \"deletes\": {\n"
            "        \"num_deleted_docs\": 2,\n"
            "        \"opstamp\": 12\n"
            "      }\n"
            "    }\n"
            "  ],\n"
            "  \"schema\": [],\n"
            "  \"opstamp\": 18446744073709551615,\n"
            "  \"payload\": \"line\\n\\\"quoted\\\" \\\\ caf\xc3\xa9 \\u0001\"\n"
            "}\n");

  // Round trip: what was written reads back the same.
  const UntrackedIndexMeta back = read_ok(text_of(meta));
  EXPECT_EQ(back.index_settings, meta.index_settings);
  EXPECT_EQ(back.opstamp, meta.opstamp);
  EXPECT_EQ(back.payload, meta.payload);
  ASSERT_EQ(back.segments.size(), 2u);
  // A segment id written in hyphenated form reads back as the same hyphenated string.
  EXPECT_EQ(back.segments[0].segment_id.hyphenated_string(), kIdA);
  EXPECT_EQ(back.segments[0].max_doc, 3u);
  EXPECT_FALSE(back.segments[0].deletes.has_value());
  EXPECT_EQ(back.segments[1].deletes, (DeleteMeta{2, 12}));
  // The text carries no temp-store key, so a segment that is read back starts with its flag false.
  EXPECT_FALSE(back.segments[1].include_temp_doc_store->load());
}

TEST(IndexMetaText, RefusesTextThatIsNotUtf8) {
  IndexMeta meta = new_meta();
  // A lone 0xff byte is not valid UTF-8, so rendering fails with InvalidData instead of writing
  // the byte out.
  meta.payload = "bad \xff";
  auto text = index_meta_to_json_text(meta);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().kind(), common::IoErrorKind::InvalidData);
}

TEST(IndexMetaText, SchemaRoundTrips) {
  SchemaBuilder builder;
  builder.add_field(FieldEntry::new_text("path", FULL_TEXT | STORE_VALUE));
  builder.add_field(FieldEntry("n", FieldType::u64(NumericOptions{true, true, true, false, false})));
  IndexMeta meta = new_meta();
  meta.schema = std::move(builder).build();
  const std::string text = text_of(meta);
  // The schema renders as an array of field objects at the same indentation, with name and then
  // type first.
  EXPECT_NE(text.find("  \"schema\": [\n    {\n      \"name\": \"path\",\n      \"type\": \"text\",\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(read_ok(text).schema, meta.schema);
}

/// A folder whose folder sync or atomic write can be made to fail.
class FailingDirectory final : public testing::ForwardingDirectory {
 public:
  // Forwards to the wrapped mmap directory unless a flag is set, and `box_clone` copies the
  // current flags along with it.
  explicit FailingDirectory(MmapDirectory inner) : ForwardingDirectory(std::move(inner)) {}
  bool fail_sync = false;
  bool fail_write = false;

  std::unique_ptr<Directory> box_clone() const override { return std::make_unique<FailingDirectory>(*this); }
  std::string debug_string() const override { return "FailingDirectory"; }
  common::IoResult<void> atomic_write(const std::filesystem::path& p, common::ByteSpan d) const override {
    if (fail_write) return std::unexpected(common::IoError::from_os_error(28));  // ENOSPC
    return inner_.atomic_write(p, d);
  }
  common::IoResult<void> sync_directory() const override {
    if (fail_sync) return std::unexpected(common::IoError::from_os_error(5));  // EIO
    return inner_.sync_directory();
  }
};

TEST(SaveMetas, WritesTheFileOrLeavesTheOldOneWhole) {
  testing::TempDir tmp;
  FailingDirectory directory(MmapDirectory::open(tmp.path()).value());
  {
    testing::LogCapture logs;
    // A new index's save writes exactly two records under this module's target: an Info line, then
    // a Debug line that holds the escaped JSON text.
    ASSERT_TRUE(save_new_metas(empty_schema(), IndexSettings{}, directory).has_value());
    std::vector<testing::CapturedRecord> records;
    for (auto& r : logs.records()) {
      // Records from other targets are dropped so they do not change the count.
      if (r.target == "sarvik::index::index_meta") records.push_back(std::move(r));
    }
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "save metas");
    EXPECT_EQ(records[0].level, log::Level::Info);
    EXPECT_EQ(records[1].level, log::Level::Debug);
    EXPECT_TRUE(records[1].message.starts_with("Saved metas \"{\\n  \\\"index_settings\\\": {")) << records[1].message;
  }
  const std::string first = testing::read_file(tmp / "meta.json");
  EXPECT_EQ(first, text_of(new_meta()));

  IndexMeta next = new_meta();
  next.opstamp = 7;
  // A failed folder sync, a failed atomic write and a payload that is not UTF-8 must each come
  // back as an IoError. The final check confirms that meta.json still holds the first save's text
  // after all three.
  directory.fail_sync = true;
  auto unsynced = save_metas(next, directory);
  ASSERT_FALSE(unsynced.has_value());
  EXPECT_EQ(unsynced.error().kind(), SarvikError::Kind::IoError);
  directory.fail_sync = false;
  directory.fail_write = true;
  auto unwritten = save_metas(next, directory);
  ASSERT_FALSE(unwritten.has_value());
  EXPECT_EQ(unwritten.error().kind(), SarvikError::Kind::IoError);
  // 0xc3 starts a two-byte UTF-8 sequence with nothing after it, so rendering fails and the save
  // reports IoError.
  next.payload = "\xc3";
  directory.fail_write = false;
  EXPECT_EQ(save_metas(next, directory).error().kind(), SarvikError::Kind::IoError);
  EXPECT_EQ(testing::read_file(tmp / "meta.json"), first);
}

TEST(IndexMetaRead, DefaultsAndOptionalKeys) {
  // Only segments, schema and opstamp are required. index_settings falls back to its defaults and
  // the payload stays empty.
  const UntrackedIndexMeta minimal = read_ok(R"({"segments": [], "schema": [], "opstamp": 5})");
  EXPECT_EQ(minimal.index_settings, IndexSettings{});
  EXPECT_TRUE(minimal.segments.empty());
  EXPECT_EQ(minimal.opstamp, 5u);
  EXPECT_FALSE(minimal.payload.has_value());

  // Any key order, unknown keys skipped at every level, nulls for optional values.
  const UntrackedIndexMeta full = read_ok(R"({
    "opstamp": 9, "extra": {"deep": [1, 2, {"x": null}]}, "payload": null,
    "index_settings": {"docstore_blocksize": 100, "unknown": true, "sort_by_field": null,
                       "docstore_compress_dedicated_thread": false},
    "schema": [],
    "segments": [{"max_doc": 4, "segment_id": "6F1C2D3E4A5B4C6D8E7F0A1B2C3D4E5F", "more": 1},
                 {"segment_id": "{0a1b2c3d-0000-4000-8000-00000000000b}", "max_doc": 2, "deletes": null},
                 {"segment_id": "urn:uuid:0a1b2c3d-0000-4000-8000-00000000000c", "max_doc": 2,
                  "deletes": {"opstamp": 3, "skip": "me", "num_deleted_docs": 2}}]
  })");
  EXPECT_EQ(full.opstamp, 9u);
  EXPECT_FALSE(full.payload.has_value());
  // A missing compression key falls back to Lz4, and a null sort_by_field reads as no sort.
  EXPECT_EQ(full.index_settings,
            (IndexSettings{.sort_by_field = std::nullopt,
                           .docstore_compression = Compressor::Lz4,
                           .docstore_compress_dedicated_thread = false,
                           .docstore_blocksize = 100}));
  ASSERT_EQ(full.segments.size(), 3u);
  EXPECT_EQ(full.segments[0].segment_id.hyphenated_string(), kIdA);
  EXPECT_FALSE(full.segments[1].deletes.has_value());
  EXPECT_EQ(full.segments[2].deletes, (DeleteMeta{2, 3}));

  // An order can be written as a map with a single key and a null value, which reads the same as
  // the name alone.
  const UntrackedIndexMeta sorted = read_ok(
      R"({"segments": [], "schema": [], "opstamp": 1, "payload": "p",
          "index_settings": {"sort_by_field": {"order": {"Desc": null}, "field": "f"}, "docstore_compression": "none"}})");
  EXPECT_EQ(sorted.index_settings.sort_by_field, (IndexSortByField{.field = "f", .order = Order::Desc}));
  EXPECT_EQ(sorted.index_settings.docstore_compression, Compressor::None);
  EXPECT_EQ(sorted.payload, "p");
}

TEST(IndexMetaRead, PositionalForm) {
  // In the positional form the top-level array holds segments, settings, schema, opstamp and
  // payload. Each segment is [id, max_doc, deletes], and deletes is [num_deleted_docs, opstamp].
  const UntrackedIndexMeta meta = read_ok(
      R"([[["6f1c2d3e4a5b4c6d8e7f0a1b2c3d4e5f", 3, [1, 2]]], [["f", "Asc"], "none"], [], 4, null])");
  EXPECT_EQ(meta.segments.at(0).max_doc, 3u);
  EXPECT_EQ(meta.segments.at(0).deletes, (DeleteMeta{1, 2}));
  // Settings may stop after any position; the rest take their defaults.
  EXPECT_EQ(meta.index_settings, (IndexSettings{.sort_by_field = IndexSortByField{"f", Order::Asc},
                                                .docstore_compression = Compressor::None}));
  EXPECT_EQ(meta.opstamp, 4u);
  // The full settings array runs sort_by_field, compression, the dedicated-thread flag and
  // blocksize, so position 4 sets the blocksize to 5.
  EXPECT_EQ(read_ok(R"([[], [null, "lz4", false, 5], [], 0, "x"])").index_settings.docstore_blocksize, 5u);
}

TEST(IndexMetaRead, Failures) {
  struct Case {
    std::string text;
    std::string error;
  };
  // `head` leaves the object open so a case can append index_settings or payload and the closing
  // brace. `seg` opens a segments array whose first object already has its segment_id.
  const std::string head = R"({"segments": [], "schema": [], "opstamp": 0, )";
  const std::string seg = R"({"segments": [{"segment_id": "6f1c2d3e4a5b4c6d8e7f0a1b2c3d4e5f", )";
  // Each message ends with the 1-based line and the column where the reader noticed the problem;
  // empty input gives column 0. A missing field is reported at the column of its object's closing
  // brace, so "{}" gives column 2. A number too large for u64 is reread as floating point and
  // rejected as a float. "zstd-19" is reported as the zstd variant. Deletes above max_doc are
  // rejected. Short positional arrays report the length they found against the length they
  // expected.
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"5", "invalid type: integer `5`, expected struct UntrackedIndexMeta at line 1 column 1"},
      {"{} x", "missing field `segments` at line 1 column 2"},  // the value is read before what follows it
      {R"({"segments": [], "schema": [], "opstamp": 0} x)", "trailing characters at line 1 column 46"},
      // Missing keys, reported in declared order.
      {"{}", "missing field `segments` at line 1 column 2"},
      {R"({"opstamp": 1, "schema": []})", "missing field `segments` at line 1 column 28"},
      {R"({"segments": []})", "missing field `schema` at line 1 column 16"},
      {R"({"segments": [], "schema": []})", "missing field `opstamp` at line 1 column 30"},
      {R"({"segments": [{}], "schema": [], "opstamp": 0})", "missing field `segment_id` at line 1 column 16"},
      {R"({"segments": [{"segment_id": "6f1c2d3e4a5b4c6d8e7f0a1b2c3d4e5f"}], "schema": [], "opstamp": 0})",
       "missing field `max_doc` at line 1 column 64"},
      {head + R"("index_settings": {"sort_by_field": {}}})", "missing field `field` at line 1 column 83"},
      {head + R"("index_settings": {"sort_by_field": {"field": "f"}}})",
       "missing field `order` at line 1 column 95"},
      {seg + R"("max_doc": 1, "deletes": {}}]})", "missing field `num_deleted_docs` at line 1 column 92"},
      {seg + R"("max_doc": 1, "deletes": {"num_deleted_docs": 0}}]})", "missing field `opstamp` at line 1 column 113"},
      // Keys given twice.
      {R"({"opstamp": 1, "segments": [], "opstamp": 2})", "duplicate field `opstamp` at line 1 column 40"},
      {seg + R"("max_doc": 1, "max_doc": 1}]})", "duplicate field `max_doc` at line 1 column 88"},
      // Widths, signs and fractions.
      {seg + R"("max_doc": 4294967296}]})", "invalid value: integer `4294967296`, expected u32 at line 1 column 86"},
      {seg + R"("max_doc": -1}]})", "invalid value: integer `-1`, expected u32 at line 1 column 78"},
      {seg + R"("max_doc": 1.5}]})", "invalid type: floating point `1.5`, expected u32 at line 1 column 79"},
      {head + R"("index_settings": {"docstore_blocksize": -5}})",
       "invalid value: integer `-5`, expected usize at line 1 column 88"},
      {R"({"segments": [], "schema": [], "opstamp": 18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 62"},
      {R"({"segments": [], "schema": [], "opstamp": "5"})",
       "invalid type: string \"5\", expected u64 at line 1 column 45"},
      // Values of the wrong kind name the record expected.
      {R"({"segments": [5], "schema": [], "opstamp": 0})",
       "invalid type: integer `5`, expected struct InnerSegmentMeta at line 1 column 15"},
      {R"({"segments": {}, "schema": [], "opstamp": 0})",
       "invalid type: map, expected a sequence at line 1 column 13"},
      {head + R"("index_settings": null})", "invalid type: null, expected struct IndexSettings at line 1 column 67"},
      {head + R"("index_settings": {"sort_by_field": 5}})",
       "invalid type: integer `5`, expected struct IndexSortByField at line 1 column 82"},
      {seg + R"("max_doc": 1, "deletes": true}]})",
       "invalid type: boolean `true`, expected struct DeleteMeta at line 1 column 94"},
      {head + R"("payload": 5})", "invalid type: integer `5`, expected a string at line 1 column 57"},
      // Compressor and order names.
      {head + R"("index_settings": {"docstore_compression": "zstd"}})",
       "unsupported variant `zstd`, please enable Sarvik's `zstd-compression` feature at line 1 column 94"},
      {head + R"("index_settings": {"docstore_compression": "zstd-19"}})",
       "unsupported variant `zstd`, please enable Sarvik's `zstd-compression` feature at line 1 column 97"},
      {head + R"("index_settings": {"docstore_compression": "zst"}})",
       "unknown variant `zst`, expected `none` or `lz4` at line 1 column 93"},
      {head + R"("index_settings": {"docstore_compression": "LZ4"}})",
       "unknown variant `LZ4`, expected `none` or `lz4` at line 1 column 93"},
      {head + R"("index_settings": {"sort_by_field": {"field": "f", "order": "asc"}}})",
       "unknown variant `asc`, expected `Asc` or `Desc` at line 1 column 110"},
      {head + R"("index_settings": {"sort_by_field": {"field": "f", "order": {"Asc": 1}}}})",
       "invalid type: integer `1`, expected unit at line 1 column 114"},
      {head + R"("index_settings": {"sort_by_field": {"field": "f", "order": {}}}})",
       "invalid value: map, expected map with a single key at line 1 column 107"},
      // Segment ids and counts.
      {R"({"segments": [{"segment_id": "xyz", "max_doc": 1}], "schema": [], "opstamp": 0})",
       "invalid UUID length: expected 32 hex digits, or 36 characters hyphenated, braced or after `urn:uuid:`, "
       "found 3 bytes at line 1 column 34"},
      {seg + R"("max_doc": 1, "deletes": {"num_deleted_docs": 2, "opstamp": 0}}]})",
       "invalid value: num_deleted_docs 2 is above max_doc 1 at line 1 column 128"},
      // Positional forms that stop short.
      {R"([[], {}, [], 4])", "invalid length 4, expected struct UntrackedIndexMeta with 5 elements at line 1 column 15"},
      {R"([[], [], [], 4, null])", "invalid length 0, expected struct IndexSettings with 4 elements at line 1 column 7"},
      {R"({"segments": [["6f1c2d3e4a5b4c6d8e7f0a1b2c3d4e5f", 1]], "schema": [], "opstamp": 0})",
       "invalid length 2, expected struct InnerSegmentMeta with 3 elements at line 1 column 53"},
      {R"([[], {}, [], 4, null, 1])", "trailing characters at line 1 column 23"},
  };
  // The reader's message is compared as exact text, and each case prints its input so a failure
  // shows which one broke.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

}  // namespace
}  // namespace sarvik
