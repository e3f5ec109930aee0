/*
 * Checks how an index is created in a folder, how IndexBuilder validates a schema against its sort
 * settings, and how meta.json is read back. Each test works in its own TempDir, creates an Index
 * with create_in_dir and then inspects the files on disk with read_file and list_names. load_metas
 * and searchable_segment_metas register every segment record they parse in the index's
 * SegmentMetaInventory, so tests count inventory entries to see what was read and when. Errors are
 * matched by kind, and data corruption also by the file path and the exact comment.
 */
#include "sarvik/index/index.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "directory/directory_test_util.hpp"
#include "sarvik/index/index_builder.hpp"
#include "sarvik/index/segment.hpp"

namespace sarvik {
namespace {

using testing::LogCapture;
using testing::list_names;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Three stored full-text fields and no sort settings. Each call builds a fresh schema, so tests
// can compare it against the one the index kept.
Schema server_schema() {
  SchemaBuilder builder = Schema::builder();
  builder.add_field(FieldEntry::new_text("path", FULL_TEXT | STORE_VALUE));
  builder.add_field(FieldEntry::new_text("content", FULL_TEXT | STORE_VALUE));
  builder.add_field(FieldEntry::new_text("tags", FULL_TEXT | STORE_VALUE));
  return std::move(builder).build();
}

/// text "title" (not fast), u64 "rank" (fast), facet "category".
Schema sortable_schema() {
  SchemaBuilder builder;
  builder.add_field(FieldEntry::new_text("title", FULL_TEXT));
  // The positional flags must leave rank usable as a sort field, because IndexBuilder.Validation
  // and SortedIndexKeepsItsSettings both expect sorting by rank to be accepted.
  builder.add_field(FieldEntry("rank", FieldType::u64(NumericOptions{true, false, true, false, false})));
  builder.add_field(FieldEntry("category", FieldType::facet(FacetOptions{})));
  return std::move(builder).build();
}

// Builds ascending sort settings for any name. Validation, not this helper, decides whether the
// field qualifies, so sorted_by("title") produces settings that a builder later refuses.
IndexSettings sorted_by(std::string field) {
  IndexSettings settings;
  settings.sort_by_field = IndexSortByField{.field = std::move(field), .order = Order::Asc};
  return settings;
}

TEST(IndexCreation, WritesTheFirstMetaFile) {
  TempDir tmp;
  auto index = Index::create_in_dir(tmp.path(), server_schema());
  ASSERT_TRUE(index.has_value()) << index.error().to_string();
  const std::string text = read_file(tmp / "meta.json");
  const IndexMeta expected{.index_settings = {}, .segments = {}, .schema = server_schema(), .opstamp = 0,
                           .payload = std::nullopt};
  // The file must match the serialisation of an empty meta with the same schema, so any change in
  // key order or indentation in index_meta_to_json_text also shows up here.
  EXPECT_EQ(text, index_meta_to_json_text(expected).value());
  // Pins the pretty-printed layout: two-space indent, index_settings first, and lz4 as the store
  // compression of default settings.
  EXPECT_TRUE(text.starts_with("{\n  \"index_settings\": {\n    \"docstore_compression\": \"lz4\",\n"));
  EXPECT_TRUE(text.ends_with("  ],\n  \"opstamp\": 0\n}\n"));
  // Creation writes exactly two files, the meta and the managed-file list, and the meta itself is
  // recorded as managed.
  EXPECT_EQ(list_names(tmp.path()), (std::vector<std::string>{".managed.json", "meta.json"}));
  EXPECT_TRUE(index->directory().list_managed_files().contains("meta.json"));

  EXPECT_EQ(index->schema(), server_schema());
  EXPECT_EQ(index->settings(), IndexSettings{});
  // Both tokenizer registries come pre-filled: "default" for text and "raw" for fast fields.
  EXPECT_TRUE(index->tokenizers().get("default").has_value());
  EXPECT_TRUE(index->fast_field_tokenizers().get("raw").has_value());

  auto metas = index->load_metas();
  ASSERT_TRUE(metas.has_value());
  EXPECT_EQ(metas->opstamp, 0u);
  EXPECT_FALSE(metas->payload.has_value());
  EXPECT_EQ(metas->schema, server_schema());
  // A new index has no segments, so nothing is searchable.
  auto searchable = index->searchable_segment_metas();
  ASSERT_TRUE(searchable.has_value());
  EXPECT_TRUE(searchable->empty());
}

TEST(IndexCreation, ErrorsInOrderAndNothingWrittenBeforeValidation) {
  {  // The folder must exist and be a folder.
    TempDir tmp;
    // A missing path and a path that is a plain file both fail with the same OpenDirectoryError
    // kind.
    auto missing = Index::create_in_dir(tmp / "nowhere", server_schema());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), SarvikError::Kind::OpenDirectoryError);
    write_file(tmp / "file", "x");
    auto file = Index::create_in_dir(tmp / "file", server_schema());
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().kind(), SarvikError::Kind::OpenDirectoryError);
  }
  {  // An existing index is refused before the builder is validated.
    TempDir tmp;
    ASSERT_TRUE(Index::create_in_dir(tmp.path(), server_schema()).has_value());
    const std::string before = read_file(tmp / "meta.json");
    auto again = Index::create_in_dir(tmp.path(), server_schema());
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind(), SarvikError::Kind::IndexAlreadyExists);
    IndexBuilder invalid;
    invalid.schema(sortable_schema()).settings(sorted_by("title"));
    // This builder is invalid because title is not fast, yet it fails with IndexAlreadyExists.
    // That fixes the order: the existence check runs before validation.
    auto refused = invalid.create_in_dir(tmp.path());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), SarvikError::Kind::IndexAlreadyExists);
    // Neither refused call touched the existing meta.
    EXPECT_EQ(read_file(tmp / "meta.json"), before);
  }
  {  // An invalid builder writes nothing.
    TempDir tmp;
    IndexBuilder invalid;
    invalid.schema(sortable_schema()).settings(sorted_by("title"));
    auto refused = invalid.create_in_dir(tmp.path());
    ASSERT_FALSE(refused.has_value());
    // In an empty folder the same builder gets as far as validation and fails with InvalidArgument
    // before any file, even .managed.json, is created.
    EXPECT_EQ(refused.error().kind(), SarvikError::Kind::InvalidArgument);
    EXPECT_TRUE(list_names(tmp.path()).empty());
  }
  {  // A damaged managed list stops the creation before "meta.json" is written.
    TempDir tmp;
    // The managed list is read before the meta is written, so unparsable JSON there stops creation
    // with DataCorruption naming .managed.json, and the folder keeps only that file.
    write_file(tmp / ".managed.json", "{not a list");
    auto damaged = Index::create_in_dir(tmp.path(), server_schema());
    ASSERT_FALSE(damaged.has_value());
    ASSERT_EQ(damaged.error().kind(), SarvikError::Kind::DataCorruption);
    EXPECT_EQ(damaged.error().as_data_corruption()->filepath(), std::filesystem::path(".managed.json"));
    EXPECT_EQ(list_names(tmp.path()), std::vector<std::string>{".managed.json"});
  }
}

TEST(IndexCreation, SortedIndexKeepsItsSettings) {
  TempDir tmp;
  IndexBuilder builder;
  IndexSettings settings = sorted_by("rank");
  // A non-default value beside the sort field shows that all settings, not only the sort, reach
  // both the live index and meta.json.
  settings.docstore_compress_dedicated_thread = false;
  builder.schema(sortable_schema()).settings(settings);
  auto index = builder.create_in_dir(tmp.path());
  ASSERT_TRUE(index.has_value()) << index.error().to_string();
  EXPECT_EQ(index->settings(), settings);
  EXPECT_EQ(index->load_metas()->index_settings, settings);
}

TEST(IndexBuilder, Validation) {
  IndexBuilder builder;
  // With no schema, validate fails with an InvalidArgument text. get_expect_schema reports a
  // separate missing-argument kind whose text is the argument name.
  auto no_schema = builder.validate();
  ASSERT_FALSE(no_schema.has_value());
  EXPECT_EQ(no_schema.error().to_string(), "An invalid argument was passed: 'no schema passed'");
  auto missing = builder.get_expect_schema();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), SarvikError::Kind::IndexBuilderMissingArgument);
  EXPECT_EQ(*missing.error().text(), "schema");

  builder.schema(sortable_schema());
  EXPECT_TRUE(builder.validate().has_value());  // no sort field: any schema
  EXPECT_EQ(builder.get_expect_schema().value(), sortable_schema());

  struct Case {
    std::string field;
    std::string error;  // empty: valid
  };
  // rank and category are accepted. title fails because it is not fast, and an unknown name fails
  // with its own message. The loop reuses one builder, so each settings call replaces the previous
  // sort field.
  const std::vector<Case> cases = {
      {"rank", ""},
      {"category", ""},
      {"title",
       "Field title is no fast field. Field needs to be a single value fast field to be used to sort an index"},
      {"nope", "Field to sort index nope not found in schema"},
  };
  for (const auto& c : cases) {
    builder.settings(sorted_by(c.field));
    auto valid = builder.validate();
    if (c.error.empty()) {
      EXPECT_TRUE(valid.has_value()) << c.field;
      continue;
    }
    ASSERT_FALSE(valid.has_value()) << c.field;
    EXPECT_EQ(valid.error().kind(), SarvikError::Kind::InvalidArgument);
    EXPECT_EQ(*valid.error().text(), c.error);
  }
}

TEST(Index, ClonesShareInventoryAndFiles) {
  TempDir tmp;
  auto created = Index::create_in_dir(tmp.path(), server_schema());
  ASSERT_TRUE(created.has_value());
  const Index& index = *created;
  // Copying an Index gives a second handle over the same inventory and directory, so segments made
  // through either get distinct ids but are counted together.
  const Index clone = index;  // NOLINT(performance-unnecessary-copy-initialization): a second handle
  const Segment a = index.new_segment();
  const Segment b = clone.new_segment();
  EXPECT_NE(a.id(), b.id());
  EXPECT_EQ(a.meta().max_doc(), 0u);
  EXPECT_EQ(b.meta().max_doc(), 0u);
  // new_segment tracks a zero-doc record in the shared inventory, and the two live segments make
  // two entries.
  EXPECT_EQ(index.inventory().all().size(), 2u);
  EXPECT_EQ(clone.inventory(), index.inventory());
  // A file written through a segment of the first handle is seen as managed through the clone.
  ASSERT_TRUE(a.open_write(SegmentFileKind::FastFieldsFile).value().terminate_ref().has_value());
  EXPECT_TRUE(clone.directory().list_managed_files().contains(a.id().uuid_string() + ".fast"));
  // load_metas tracks what it reads; the handles live as long as their holder.
  {
    // The meta lists no segments, so loading it tracks nothing new and the count stays at two.
    const IndexMeta metas = clone.load_metas().value();
    EXPECT_EQ(index.inventory().all().size(), 2u);
  }
}

TEST(LoadMetas, TracksSegmentsInFileOrder) {
  TempDir tmp;
  auto index = Index::create_in_dir(tmp.path(), SchemaBuilder().build());
  ASSERT_TRUE(index.has_value());
  // Overwrites meta.json by hand. The first id is hyphenated and the second plain hex, and the
  // second has deletes with opstamp 4, which must appear in its delete file name.
  write_file(tmp / "meta.json", R"({"segments": [
      {"segment_id": "6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f", "max_doc": 3, "deletes": null},
      {"segment_id": "0a1b2c3d00004000800000000000000b", "max_doc": 9, "deletes": {"num_deleted_docs": 1, "opstamp": 4}}],
    "schema": [], "opstamp": 11, "payload": "hello"})");
  auto metas = index->load_metas();
  ASSERT_TRUE(metas.has_value()) << metas.error().to_string();
  EXPECT_EQ(metas->opstamp, 11u);
  EXPECT_EQ(metas->payload, "hello");
  ASSERT_EQ(metas->segments.size(), 2u);
  EXPECT_EQ(metas->segments[0].id().short_uuid_string(), "6f1c2d3e");
  EXPECT_EQ(metas->segments[1].relative_path(SegmentFileKind::DeleteBitSetFile),
            "0a1b2c3d00004000800000000000000b.4.del");
  // load_metas tracked both parsed segments.
  EXPECT_EQ(index->inventory().all().size(), 2u);
  auto again = index->searchable_segment_metas();  // read afresh, tracked again
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->size(), 2u);
  // metas still holds the first two records and the fresh read tracks two more, giving 2 + 2 = 4.
  EXPECT_EQ(index->inventory().all().size(), 4u);
}

TEST(LoadMetas, Failures) {
  TempDir tmp;
  auto folder = MmapDirectory::open(tmp.path());
  ASSERT_TRUE(folder.has_value());
  const SegmentMetaInventory inventory;
  EXPECT_FALSE(Index::exists(*folder).value());
  // Without meta.json the directory's OpenReadError is returned with its FileDoesNotExist variant.
  auto missing = load_metas(*folder, inventory);
  ASSERT_FALSE(missing.has_value());
  ASSERT_EQ(missing.error().kind(), SarvikError::Kind::OpenReadError);
  EXPECT_TRUE(std::holds_alternative<OpenReadError::FileDoesNotExist>(missing.error().as_open_read_error()->value));

  // Byte 0xff never occurs in UTF-8, so loading fails before JSON parsing. exists only checks that
  // the file is present, so it already reports true.
  write_file(tmp / "meta.json", "{\"segments\": \xff}");
  EXPECT_TRUE(Index::exists(*folder).value());
  {
    LogCapture logs;
    auto not_utf8 = load_metas(*folder, inventory);
    ASSERT_FALSE(not_utf8.has_value());
    ASSERT_EQ(not_utf8.error().kind(), SarvikError::Kind::DataCorruption);
    EXPECT_EQ(not_utf8.error().as_data_corruption()->filepath(), std::filesystem::path("meta.json"));
    EXPECT_EQ(not_utf8.error().as_data_corruption()->comment(), "Meta file does not contain valid utf8 file.");
    // The UTF-8 failure is also logged once at error level, with a message different from the
    // returned comment.
    const auto records = logs.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, log::Level::Error);
    EXPECT_EQ(records[0].message, "Meta data is not valid utf8.");
  }

  write_file(tmp / "meta.json", "{}");
  // Valid JSON without segments fails with the parser's message, followed by the file content
  // quoted and escaped.
  auto empty = load_metas(*folder, inventory);
  ASSERT_FALSE(empty.has_value());
  ASSERT_EQ(empty.error().kind(), SarvikError::Kind::DataCorruption);
  EXPECT_EQ(empty.error().as_data_corruption()->comment(),
            "Meta file cannot be deserialized. Error(\"missing field `segments`\", line: 1, column: 2). "
            "Content: \"{}\"");

  // A repeated key is refused rather than letting the second value win. The line and column point
  // at the second opstamp.
  write_file(tmp / "meta.json", "{\"opstamp\": 1,\n\"opstamp\": 2}\n");
  auto twice = load_metas(*folder, inventory);
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().as_data_corruption()->comment(),
            "Meta file cannot be deserialized. Error(\"duplicate field `opstamp`\", line: 2, column: 9). "
            "Content: \"{\\\"opstamp\\\": 1,\\n\\\"opstamp\\\": 2}\\n\"");
  // None of the failed loads left a tracked record in the caller's inventory.
  EXPECT_TRUE(inventory.all().empty());
}

}  // namespace
}  // namespace sarvik
