#include "sarvik/query/range/range_query.hpp"

#include "corvel/debug_quote.hpp"
#include "sarvik/query/fuzzy/automaton_weight.hpp"

namespace sarvik {

std::string ByteBound::debug_text() const {
  std::string list = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) list += (i ? ", " : "") + std::to_string(bytes[i]);
  list += "]";
  switch (kind) {
    case Kind::Included: return "Included(" + list + ")";
    case Kind::Excluded: return "Excluded(" + list + ")";
    case Kind::Unbounded: break;
  }
  return "Unbounded";
}

Result<ScorerPtr> RangeWeight::scorer(const SegmentView& reader, Score boost) const {
  common::BitSet docs = common::BitSet::with_max_value(reader.max_doc());
  auto inverted = reader.inverted_index(field_);
  if (!inverted) return std::unexpected(std::move(inverted.error()));
  auto builder = (*inverted)->terms().range();
  if (lower_.kind == ByteBound::Kind::Included) builder.ge(common::ByteSpan(lower_.bytes));
  if (lower_.kind == ByteBound::Kind::Excluded) builder.gt(common::ByteSpan(lower_.bytes));
  if (upper_.kind == ByteBound::Kind::Included) builder.le(common::ByteSpan(upper_.bytes));
  if (upper_.kind == ByteBound::Kind::Excluded) builder.lt(common::ByteSpan(upper_.bytes));
  auto stream = builder.into_stream();
  if (!stream) return std::unexpected(SarvikError::io_error(std::move(stream.error())));
  if (auto collected = collect_stream_docs(**inverted, *stream, docs, limit_); !collected) {
    return std::unexpected(std::move(collected.error()));
  }
  return const_bitset_scorer(std::move(docs), boost);
}

Result<Explanation> RangeWeight::explain(const SegmentView& reader, DocId doc) const {
  auto scorer = this->scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  if ((*scorer)->doc() > doc || (*scorer)->seek(doc) != doc) return std::unexpected(no_match_error(doc));
  return Explanation("RangeQuery", 1.0f);
}

std::string RangeQuery::debug_string() const {
  return "RangeQuery { field: " + corvel::debug_quote(field_) + ", value_type: " + std::string(type_name(value_type_)) +
         ", lower_bound: " + lower_.debug_text() + ", upper_bound: " + upper_.debug_text() +
         ", limit: " + (limit_ ? "Some(" + std::to_string(*limit_) + ")" : std::string("None")) + " }";
}

Result<WeightPtr> RangeQuery::weight(const ScoringMode& mode) const {
  const Schema& schema = mode.schema();
  auto field = schema.get_field(field_);
  if (!field) return std::unexpected(std::move(field.error()));
  const FieldEntry& entry = schema.get_field_entry(*field);
  const Type field_type = entry.field_type().value_type();
  if (field_type != value_type_) {
    return std::unexpected(SarvikError::schema_error("Create a range query of the type " +
                                                     std::string(type_name(value_type_)) +
                                                     ", when the field given was of type " +
                                                     std::string(type_name(field_type))));
  }
  // Fast-field columns are not read yet: every range walks the dictionary.
  return std::make_unique<RangeWeight>(*field, lower_, upper_, limit_);
}

}  // namespace sarvik
