/*
 * Collects the fast values of documents into a columnar writer and serializes them.
 * from_schema_and_tokenizer_manager builds per-field tables indexed by field id: column name,
 * tokenizer, date precision, expand-dots flag and sortable flag. It also declares the fixed column
 * types up front. add_doc_value is then called per row and field: leaf values go to record_leaf,
 * arrays recurse, and JSON objects are walked by record_json_obj and record_json_value, which
 * share json_path_ as the current column name. sort_order and serialize read the filled writer.
 */
#include "sarvik/fastfield/fast_fields_writer.hpp"

#include "corvel/debug_quote.hpp"
#include "sarvik/core/log.hpp"
#include "sarvik/fastfield/fast_fields_merge.hpp"
#include "sarvik/schema/document/owned_value.hpp"
#include "sarvik/schema/facet.hpp"
#include "sarvik/tokenizer/pre_tokenized.hpp"

namespace sarvik {

using columnar::ColumnType;
using columnar::NumericalValue;

namespace {

// Only numeric and date kinds can order the index; check_sort_field and sort_order both test with
// this.
bool is_sort_kind(FieldType::Kind kind) {
  using Kind = FieldType::Kind;
  return kind == Kind::U64 || kind == Kind::I64 || kind == Kind::F64 || kind == Kind::Date;
}

SarvikError sort_field_not_numeric(std::string_view field_name) {
  return SarvikError::invalid_argument(std::string(kSortFieldNotNumericMessage) + corvel::debug_quote(field_name));
}

}  // namespace

Result<FastFieldsWriter> FastFieldsWriter::from_schema_and_tokenizer_manager(const Schema& schema,
                                                                             const TokenizerManager& tokenizers) {
  // Every table has one slot per schema field, so a field id indexes it directly. Slots of
  // non-fast fields keep their defaults, and an unset name marks a field as not fast.
  FastFieldsWriter w;
  const std::size_t n = schema.num_fields();
  w.fast_field_names_.resize(n);
  w.fast_tokenizers_.resize(n);
  w.date_precisions_.assign(n, common::DateTimePrecision::Seconds);
  w.expand_dots_.assign(n, false);
  w.sortable_.assign(n, false);
  struct Declared {
    std::string name;
    ColumnType type;
    bool sort_values_within_row;
  };
  std::vector<Declared> declared;
  for (std::size_t i = 0; i < n; ++i) {
    const FieldEntry& entry = schema.fields()[i];
    const FieldType& type = entry.field_type();
    if (!entry.is_fast()) continue;
    w.fast_field_names_[i] = entry.name();
    std::optional<std::string_view> tokenizer_name;
    using Kind = FieldType::Kind;
    switch (type.kind()) {
      case Kind::Str: tokenizer_name = type.as_text()->get_fast_field_tokenizer_name(); break;
      case Kind::Date: w.date_precisions_[i] = type.as_date()->precision; break;
      case Kind::JsonObject:
        tokenizer_name = type.as_json_object()->get_fast_field_tokenizer_name();
        w.expand_dots_[i] = type.as_json_object()->is_expand_dots_enabled();
        break;
      default: break;
    }
    // Facet values are written in term order within a document.
    if (const auto column_type = fast_field_column_type(entry)) {
      // Only fields with a fixed column type are declared, so JSON fields, which have none, are
      // left out.
      declared.push_back({entry.name(), *column_type, type.kind() == Kind::Facet});
    }
    w.sortable_[i] = is_sort_kind(type.kind());
    if (tokenizer_name) {
      auto analyzer = tokenizers.get(*tokenizer_name);
      // A tokenizer name missing from the manager fails the whole construction.
      if (!analyzer) {
        return std::unexpected(
            SarvikError::invalid_argument("Tokenizer " + corvel::debug_quote(*tokenizer_name) + " not found"));
      }
      w.fast_tokenizers_[i] = std::move(*analyzer);
    }
  }
  // Column types are recorded only after every field has passed the tokenizer check.
  for (const Declared& d : declared) w.columnar_writer_.record_column_type(d.name, d.type, d.sort_values_within_row);
  return w;
}

// Records one scalar under column for row. A string goes through the field's tokenizer when it has
// one, and a date is cut to precision when one is given.
void FastFieldsWriter::record_leaf(std::uint32_t row, std::string_view column, const ReferenceValueLeaf& leaf,
                                   std::optional<TextAnalyzer>& tokenizer,
                                   std::optional<common::DateTimePrecision> precision) {
  // A JSON key may hold the 0 byte, which the column directory keeps as its
  // separator: the columnar writer drops such a value, and says so here.
  if (column.find('\0') != std::string_view::npos) {
    if (log::enabled()) {
      log::emit(log::Level::Debug, "sarvik::fastfield",
                "Fast value dropped: its column name " + corvel::debug_quote(column) + " holds the 0 byte");
    }
    return;
  }
  auto& cw = columnar_writer_;
  switch (leaf.kind()) {
    case LeafKind::Null: break;
    case LeafKind::Str: {
      const std::string_view text = *leaf.as_str();
      if (tokenizer) {
        // Each token becomes its own string value of the same row: with a tokenizer that splits on
        // spaces, "red car" records "red" and "car".
        auto stream = tokenizer->token_stream(text);
        while (const Token* token = stream->next()) cw.record_str(row, column, token->text);
      } else {
        cw.record_str(row, column, text);
      }
      break;
    }
    case LeafKind::U64: cw.record_numerical(row, column, NumericalValue::from_u64(*leaf.as_u64())); break;
    case LeafKind::I64: cw.record_numerical(row, column, NumericalValue::from_i64(*leaf.as_i64())); break;
    case LeafKind::F64: cw.record_numerical(row, column, NumericalValue::from_f64(*leaf.as_f64())); break;
    case LeafKind::Date: {
      const common::DateTime date = *leaf.as_date();
      cw.record_datetime(row, column, precision ? date.truncate(*precision) : date);
      break;
    }
    case LeafKind::Facet: cw.record_str(row, column, leaf.as_facet()->encoded_str()); break;
    case LeafKind::Bytes: cw.record_bytes(row, column, *leaf.as_bytes()); break;
    case LeafKind::IpAddr: cw.record_ip_addr(row, column, *leaf.as_ip_addr()); break;
    case LeafKind::Bool: cw.record_bool(row, column, *leaf.as_bool()); break;
    case LeafKind::PreTokStr:
      // Pre-tokenized text is stored token by token and bypasses the field tokenizer.
      for (const Token& token : leaf.as_pre_tokenized_text()->tokens) cw.record_str(row, column, token.text);
      break;
  }
}

Result<void> FastFieldsWriter::add_doc_value(std::uint32_t row, Field field, const ReferenceValue& value) {
  const std::uint32_t id = field.field_id();
  // Field ids outside the table and fields that are not fast are ignored without error.
  if (id >= fast_field_names_.size() || !fast_field_names_[id]) return {};
  const std::string& name = *fast_field_names_[id];
  switch (value.shape()) {
    case ReferenceValue::Shape::Leaf:
      record_leaf(row, name, *value.as_leaf(), fast_tokenizers_[id], date_precisions_[id]);
      break;
    case ReferenceValue::Shape::Array: {
      // Every array element is added to the same row by recursing, so nested arrays are flattened;
      // the first failing element stops the rest.
      auto elements = *value.as_array();
      while (const OwnedValue* element = elements.next()) {
        if (auto r = add_doc_value(row, field, element->as_value()); !r) return r;
      }
      break;
    }
    case ReferenceValue::Shape::Object:
      // The path is reset for each object value. Dot expansion stays off while the field name is
      // pushed, so dots in the name itself are not split. It is then set to the field's flag
      // before the keys below are pushed.
      json_path_.clear();
      json_path_.set_expand_dots(false);
      json_path_.push(name);
      json_path_.set_expand_dots(expand_dots_[id]);
      record_json_obj(row, *value.as_object(), kJsonDepthLimit, fast_tokenizers_[id]);
      break;
  }
  return {};
}

void FastFieldsWriter::record_json_obj(std::uint32_t row, ObjectMapIter object, int remaining_depth,
                                       std::optional<TextAnalyzer>& tokenizer) {
  // Each key is pushed before its value is recorded and popped after it, so json_path_ is back at
  // the object's path when the loop ends.
  while (auto entry = object.next()) {
    json_path_.push(entry->first);
    record_json_value(row, entry->second->as_value(), remaining_depth, tokenizer);
    json_path_.pop();
  }
}

void FastFieldsWriter::record_json_value(std::uint32_t row, const ReferenceValue& value, int remaining_depth,
                                         std::optional<TextAnalyzer>& tokenizer) {
  // The depth budget is spent by every nested value, arrays included; a value reached with 0 left
  // is dropped together with everything below it.
  if (remaining_depth == 0) return;
  --remaining_depth;
  switch (value.shape()) {
    case ReferenceValue::Shape::Leaf: {
      const ReferenceValueLeaf& leaf = *value.as_leaf();
      switch (leaf.kind()) {
        // No column kind inside a JSON object: skipped.
        case LeafKind::Facet:
        case LeafKind::Bytes:
        case LeafKind::IpAddr:
        case LeafKind::PreTokStr: return;
        default: {
          const std::string path(json_path_.as_str());
          // Values inside JSON get no date truncation, since precision is passed as none.
          record_leaf(row, path, leaf, tokenizer, std::nullopt);
          return;
        }
      }
    }
    case ReferenceValue::Shape::Array: {
      auto elements = *value.as_array();
      while (const OwnedValue* element = elements.next()) {
        record_json_value(row, element->as_value(), remaining_depth, tokenizer);
      }
      return;
    }
    case ReferenceValue::Shape::Object: record_json_obj(row, *value.as_object(), remaining_depth, tokenizer); return;
  }
}

// A name missing from the schema gives the not-found error. A field that is not fast, or not
// numeric or date, gives the not-numeric error.
Result<void> check_sort_field(const Schema& schema, std::string_view field_name) {
  auto field = schema.get_field(field_name);
  if (!field) {
    return std::unexpected(
        SarvikError::invalid_argument("field to sort index by not found: " + corvel::debug_quote(field_name)));
  }
  const FieldEntry& entry = schema.get_field_entry(*field);
  if (!entry.is_fast() || !is_sort_kind(entry.field_type().kind())) {
    return std::unexpected(sort_field_not_numeric(field_name));
  }
  return {};
}

Result<std::vector<std::uint32_t>> FastFieldsWriter::sort_order(std::string_view field_name, std::uint32_t num_docs,
                                                                 bool reversed) const {
  bool sortable = false;
  // The whole table is scanned, and the flag of the last fast field carrying this name wins; an
  // unknown name stays unsortable and fails.
  for (std::size_t i = 0; i < fast_field_names_.size(); ++i) {
    if (fast_field_names_[i] && *fast_field_names_[i] == field_name) sortable = sortable_[i];
  }
  if (!sortable) return std::unexpected(sort_field_not_numeric(field_name));
  return columnar_writer_.sort_order(field_name, num_docs, reversed);
}

Result<void> FastFieldsWriter::serialize(common::Write& output,
                                         std::optional<std::span<const std::uint32_t>> old_to_new_row_ids) {
  // The optional row mapping and num_docs_ are passed through to the columnar writer, and its
  // errors become I/O errors.
  if (auto r = columnar_writer_.serialize(num_docs_, old_to_new_row_ids, output); !r) {
    return std::unexpected(SarvikError::io_error(r.error()));
  }
  return {};
}

}  // namespace sarvik
