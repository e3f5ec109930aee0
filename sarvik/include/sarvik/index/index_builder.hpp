#pragma once
// `IndexBuilder`: gathers the schema, settings and tokenizer managers of a new
// index, checks them, and creates the index in a folder.

#include <filesystem>
#include <optional>

#include "sarvik/core/error.hpp"
#include "sarvik/index/index_meta.hpp"
#include "sarvik/schema/schema.hpp"
#include "sarvik/tokenizer/tokenizer_manager.hpp"

namespace sarvik {

class Index;

class IndexBuilder {
 public:
  /// No schema, default settings (no sort field, lz4, dedicated compression
  /// thread, 16,384-byte blocks), default tokenizer managers.
  IndexBuilder();

  /// Sets the schema, dropping any earlier one.
  IndexBuilder& schema(Schema schema);
  /// Sets the index settings.
  IndexBuilder& settings(IndexSettings settings);

  /// The schema, or `IndexBuilderMissingArgument` "schema" when none is set.
  [[nodiscard]] Result<Schema> get_expect_schema() const;
  /// `InvalidArgument` "no schema passed" without a schema; with a sort
  /// field, "Field to sort index {} not found in schema" or "Field {} is no
  /// fast field. ..." when it is unknown or not fast.
  [[nodiscard]] Result<void> validate() const;

  /// Creates a new index in the existing folder `path`, in this order:
  /// opens the folder (`OpenDirectoryError`), refuses an existing "meta.json"
  /// (`OpenReadError` when that cannot be told, `IndexAlreadyExists`),
  /// validates, wraps the folder as a managed directory, writes the first
  /// "meta.json" and opens the index with this builder's tokenizer managers.
  /// Nothing is written before validation succeeds.
  [[nodiscard]] Result<Index> create_in_dir(const std::filesystem::path& path) const;

  [[nodiscard]] const IndexSettings& index_settings() const { return index_settings_; }
  [[nodiscard]] const TokenizerManager& tokenizer_manager() const { return tokenizer_manager_; }
  [[nodiscard]] const TokenizerManager& fast_field_tokenizer_manager() const { return fast_field_tokenizer_manager_; }

 private:
  std::optional<Schema> schema_;
  IndexSettings index_settings_;
  TokenizerManager tokenizer_manager_;
  TokenizerManager fast_field_tokenizer_manager_;
};

}  // namespace sarvik
