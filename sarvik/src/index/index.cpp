/*
 * Creates and opens an index over a managed directory, and reads its meta file. An Index holds a
 * directory, schema, settings and a segment inventory, and starts with default tokenizer managers.
 * create_in_dir defers to IndexBuilder, and exists checks for the meta file. load_metas reads that
 * file, checks that it is UTF-8, parses it and registers its segments with the inventory.
 */
#include "sarvik/index/index.hpp"

#include <string>
#include <string_view>

#include "corvel/utf8.hpp"
#include "corvel/debug_quote.hpp"
#include "sarvik/index/index_builder.hpp"
#include "sarvik/index/segment.hpp"
#include "sarvik/core/log.hpp"

namespace sarvik {

namespace {

constexpr std::string_view kIndexLog = "sarvik::index::index";

}  // namespace

Index::Index(ManagedDirectory directory, Schema schema, IndexSettings settings, SegmentMetaInventory inventory)
    : directory_(std::move(directory)),
      schema_(std::move(schema)),
      settings_(std::move(settings)),
      tokenizers_(TokenizerManager::make_default()),
      fast_field_tokenizers_(TokenizerManager::make_default()),
      inventory_(std::move(inventory)) {}

Result<Index> Index::create_in_dir(const std::filesystem::path& path, Schema schema) {
  IndexBuilder builder;
  builder.schema(std::move(schema));
  return builder.create_in_dir(path);
}

std::expected<bool, OpenReadError> Index::exists(const Directory& directory) {
  return directory.exists(META_FILEPATH);
}

Index Index::open_from_metas(ManagedDirectory directory, const IndexMeta& metas, SegmentMetaInventory inventory) {
  return Index(std::move(directory), metas.schema, metas.index_settings, std::move(inventory));
}

// The meta file is read again on every call; searchable_segment_metas returns the segments of that
// fresh read.
Result<IndexMeta> Index::load_metas() const { return sarvik::load_metas(directory_, inventory_); }

Result<std::vector<SegmentMeta>> Index::searchable_segment_metas() const {
  auto metas = load_metas();
  if (!metas) return std::unexpected(std::move(metas.error()));
  return std::move(metas->segments);
}

// A new segment gets a random id, no documents and no deletes, and is registered with this index's
// inventory.
Segment Index::new_segment() const {
  SegmentMeta meta = inventory_.track(InnerSegmentMeta{
      .segment_id = SegmentId::generate_random(),
      .max_doc = 0,
      .deletes = std::nullopt,
      .include_temp_doc_store = std::make_shared<std::atomic<bool>>(true),
  });
  return Segment(*this, std::move(meta));
}

Segment Index::segment_for_meta(SegmentMeta meta) const { return Segment(*this, std::move(meta)); }

Result<IndexMeta> load_metas(const Directory& directory, const SegmentMetaInventory& inventory) {
  auto bytes = directory.atomic_read(META_FILEPATH);
  if (!bytes) return std::unexpected(SarvikError::open_read_error(std::move(bytes.error())));
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Invalid UTF-8 is reported as corruption before any parsing; a parse error quotes the whole
  // file content in its message.
  if (!corvel::is_valid_utf8(text)) {
    log::emit(log::Level::Error, kIndexLog, "Meta data is not valid utf8.");
    return std::unexpected(
        SarvikError::data_corruption(DataCorruption(META_FILEPATH, "Meta file does not contain valid utf8 file.")));
  }
  auto untracked = UntrackedIndexMeta::from_json_text(text);
  if (!untracked) {
    return std::unexpected(SarvikError::data_corruption(
        DataCorruption(META_FILEPATH, "Meta file cannot be deserialized. " + untracked.error().debug() +
                                          ". Content: " + corvel::debug_quote(text))));
  }
  // Parsed segments are tracked through the given inventory, which ties the returned metas to it.
  return std::move(*untracked).track(inventory);
}

}  // namespace sarvik
