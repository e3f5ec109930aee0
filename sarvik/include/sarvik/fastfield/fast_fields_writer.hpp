#pragma once
// `FastFieldsWriter`: records the fast values of each added document into the
// segment's columnar writer (one column per fast field, JSON values under
// their JSON paths) and writes the segment's ".fast" file. One per segment
// writer; one thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sarvik/columnar/writer/columnar_writer.hpp"
#include "sarvik/common/datetime.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/core/error.hpp"
#include "sarvik/core/field.hpp"
#include "sarvik/schema/document/value.hpp"
#include "sarvik/schema/json_path_writer.hpp"
#include "sarvik/schema/schema.hpp"
#include "sarvik/tokenizer/text_analyzer.hpp"
#include "sarvik/tokenizer/tokenizer_manager.hpp"

namespace sarvik {

/// Values nested deeper than this inside a JSON field are not recorded.
inline constexpr int kJsonDepthLimit = 20;

/// The refusal of a sort field whose documents have no numeric order (a
/// field that is not a fast u64, i64, f64 or date field), followed by the
/// field name in debug form.
inline constexpr std::string_view kSortFieldNotNumericMessage =
    "field to sort index by is not a fast field of type u64, i64, f64 or date: ";

/// Checks the index's sort field before a document order is built from it:
/// a name the schema does not hold is InvalidArgument "field to sort index
/// by not found: {:?}", a field that is not a fast u64, i64, f64 or date
/// field InvalidArgument `kSortFieldNotNumericMessage` and the name. Only
/// those fields give every document a key, so only they can order a segment.
[[nodiscard]] Result<void> check_sort_field(const Schema& schema, std::string_view field_name);

class FastFieldsWriter {
 public:
  /// Declares one column per fast field. A fast option naming a tokenizer the
  /// manager does not know: InvalidArgument "Tokenizer {:?} not found".
  [[nodiscard]] static Result<FastFieldsWriter> from_schema_and_tokenizer_manager(const Schema& schema,
                                                                                  const TokenizerManager& tokenizers);

  /// Records one value of `field` for the document `row`; never fails.
  [[nodiscard]] Result<void> add_doc_value(std::uint32_t row, Field field, const ReferenceValue& value);
  /// Records every (field, value) of one document with the next row, then counts it.
  template <class Values>
  [[nodiscard]] Result<void> add_document(const Values& field_values) {
    for (const auto& [field, value] : field_values) {
      if (auto r = add_doc_value(num_docs_, field, value); !r) return r;
    }
    ++num_docs_;
    return {};
  }
  /// Counts one more document (its values were given through `add_doc_value`).
  void end_document() { ++num_docs_; }

  [[nodiscard]] std::uint32_t num_docs() const { return num_docs_; }
  [[nodiscard]] std::size_t mem_usage() const { return columnar_writer_.mem_usage(); }

  /// The rows 0 .. num_docs - 1 ordered by the fast field `field_name` for
  /// index sorting (the new-to-old order of the segment's document mapping).
  /// A field that is not a fast u64, i64, f64 or date field: InvalidArgument
  /// `kSortFieldNotNumericMessage` and the name (see `check_sort_field`).
  [[nodiscard]] Result<std::vector<std::uint32_t>> sort_order(std::string_view field_name, std::uint32_t num_docs,
                                                              bool reversed) const;

  /// Writes the ".fast" file of `num_docs` rows (renumbered by the old-to-new
  /// table when given); writer failures become IoError.
  [[nodiscard]] Result<void> serialize(common::Write& output,
                                       std::optional<std::span<const std::uint32_t>> old_to_new_row_ids);

  [[nodiscard]] columnar::ColumnarWriter& columnar_writer() { return columnar_writer_; }

 private:
  FastFieldsWriter() = default;

  void record_leaf(std::uint32_t row, std::string_view column, const ReferenceValueLeaf& leaf,
                   std::optional<TextAnalyzer>& tokenizer, std::optional<common::DateTimePrecision> precision);
  void record_json_obj(std::uint32_t row, ObjectMapIter object, int remaining_depth,
                       std::optional<TextAnalyzer>& tokenizer);
  void record_json_value(std::uint32_t row, const ReferenceValue& value, int remaining_depth,
                         std::optional<TextAnalyzer>& tokenizer);

  columnar::ColumnarWriter columnar_writer_;
  std::vector<std::optional<std::string>> fast_field_names_;
  std::vector<std::optional<TextAnalyzer>> fast_tokenizers_;
  std::vector<common::DateTimePrecision> date_precisions_;
  std::vector<bool> expand_dots_;
  std::vector<bool> sortable_;
  std::uint32_t num_docs_ = 0;
  JsonPathWriter json_path_;
};

}  // namespace sarvik
