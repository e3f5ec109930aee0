/*
 * Collects the schema, settings and tokenizer managers for a new index and creates the index in a
 * directory. Setters return the builder for chaining. create_in_dir refuses a directory that
 * already has a meta file, validates the inputs and writes fresh metas. It then opens an Index
 * that carries the builder's tokenizers.
 */
#include "sarvik/index/index_builder.hpp"

#include <memory>

#include "sarvik/directory/mmap_directory.hpp"
#include "sarvik/index/index.hpp"

namespace sarvik {

IndexBuilder::IndexBuilder()
    : tokenizer_manager_(TokenizerManager::make_default()),
      fast_field_tokenizer_manager_(TokenizerManager::make_default()) {}

IndexBuilder& IndexBuilder::schema(Schema schema) {
  schema_ = std::move(schema);
  return *this;
}

IndexBuilder& IndexBuilder::settings(IndexSettings settings) {
  index_settings_ = std::move(settings);
  return *this;
}

Result<Schema> IndexBuilder::get_expect_schema() const {
  // A missing schema is reported as a missing builder argument here, while validate reports it as
  // an invalid argument.
  if (!schema_) return std::unexpected(SarvikError::index_builder_missing_argument("schema"));
  return *schema_;
}

// A sort field, when set, must exist in the schema and be fast; when no sort field is set, nothing
// is checked.
Result<void> IndexBuilder::validate() const {
  if (!schema_) return std::unexpected(SarvikError::invalid_argument("no schema passed"));
  if (!index_settings_.sort_by_field) return {};
  const std::string& name = index_settings_.sort_by_field->field;
  auto field = schema_->get_field(name);
  if (!field) {
    return std::unexpected(SarvikError::invalid_argument("Field to sort index " + name + " not found in schema"));
  }
  if (!schema_->get_field_entry(*field).is_fast()) {
    return std::unexpected(SarvikError::invalid_argument(
        "Field " + name +
        " is no fast field. Field needs to be a single value fast field to be used to sort an index"));
  }
  return {};
}

Result<Index> IndexBuilder::create_in_dir(const std::filesystem::path& path) const {
  auto folder = MmapDirectory::open(path);
  if (!folder) return std::unexpected(SarvikError::open_directory_error(std::move(folder.error())));
  auto exists = Index::exists(*folder);
  if (!exists) return std::unexpected(SarvikError::open_read_error(std::move(exists.error())));
  // An existing meta file stops creation before anything is written, and validation runs before
  // the directory is wrapped or metas are saved.
  if (*exists) return std::unexpected(SarvikError::index_already_exists());
  if (auto valid = validate(); !valid) return std::unexpected(std::move(valid.error()));
  auto directory = ManagedDirectory::wrap(std::make_unique<MmapDirectory>(std::move(*folder)));
  if (!directory) return std::unexpected(std::move(directory.error()));
  auto schema = get_expect_schema();
  if (!schema) return std::unexpected(std::move(schema.error()));
  // The meta file is written first, so an index returned here is already on disk with no segments
  // and opstamp 0.
  if (auto saved = save_new_metas(*schema, index_settings_, *directory); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  const IndexMeta metas{
      .index_settings = index_settings_,
      .segments = {},
      .schema = *schema,
      .opstamp = 0,
      .payload = std::nullopt,
  };
  Index index = Index::open_from_metas(std::move(*directory), metas, SegmentMetaInventory{});
  // The builder's managers replace the defaults set by the Index constructor.
  index.set_tokenizers(tokenizer_manager_);
  index.set_fast_field_tokenizers(fast_field_tokenizer_manager_);
  return index;
}

}  // namespace sarvik
