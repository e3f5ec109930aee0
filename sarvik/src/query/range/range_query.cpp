/*
 * Evaluates range queries whose bounds are raw term bytes. RangeQuery::weight first checks that
 * the field's value type matches the query's. On fast fields it decodes the byte bounds into u64
 * or IPv6 bounds and hands them to fast-field weights. Otherwise RangeWeight streams the term
 * dictionary between the bounds, gathers matching documents into a bitset, and scores each one
 * with the constant boost.
 */
#include "sarvik/query/range/range_query.hpp"

#include "corvel/debug_quote.hpp"
#include "sarvik/common/endian.hpp"
#include "sarvik/query/fuzzy/automaton_weight.hpp"
#include "sarvik/query/range/range_query_ip_fastfield.hpp"
#include "sarvik/query/range/range_query_u64_fastfield.hpp"

namespace sarvik {

namespace {

// Bytes of an order-preserving u64 term value.
constexpr std::size_t kU64ValueLen = 8;
// Bytes of an address term value.
constexpr std::size_t kIpValueLen = 16;

// Unbounded bounds skip the length check. Any other bound must have exactly len bytes; for
// example, a 4-byte u64 bound fails with "must be 8 bytes long, got 4".
template <class T, class F>
[[nodiscard]] Result<Bound<T>> typed_bound(const ByteBound& bound, std::size_t len, const char* what, F&& read) {
  if (bound.kind == ByteBound::Kind::Unbounded) return Bound<T>::unbounded();
  if (bound.bytes.size() != len) {
    return std::unexpected(SarvikError::invalid_argument("A range bound of " + std::string(what) + " must be " +
                                                         std::to_string(len) + " bytes long, got " +
                                                         std::to_string(bound.bytes.size())));
  }
  T value = read(bound.bytes);
  return bound.kind == ByteBound::Kind::Included ? Bound<T>::included(std::move(value))
                                                 : Bound<T>::excluded(std::move(value));
}

// The big-endian u64 of an 8-byte bound.
[[nodiscard]] Result<Bound<std::uint64_t>> u64_bound(const ByteBound& bound) {
  return typed_bound<std::uint64_t>(bound, kU64ValueLen, "a fast field", [](const std::vector<std::uint8_t>& bytes) {
    // Big-endian decoding keeps byte order equal to numeric order, so byte ranges and numeric
    // ranges agree.
    return common::load_be<std::uint64_t>(bytes.data());
  });
}

// The address of a 16-byte bound (its bytes are the big-endian u128).
[[nodiscard]] Result<Bound<common::Ipv6Addr>> ip_bound(const ByteBound& bound) {
  return typed_bound<common::Ipv6Addr>(bound, kIpValueLen, "an ip address field",
                                       [](const std::vector<std::uint8_t>& bytes) {
                                         common::Ipv6Addr addr;
                                         // The length check in typed_bound guarantees exactly
                                         // kIpValueLen bytes are copied.
                                         std::copy(bytes.begin(), bytes.end(), addr.octets.begin());
                                         return addr;
                                       });
}

}  // namespace

// For example, an inclusive bound over the bytes 1 and 2 prints as "Included([1, 2])".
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
  // The bitset spans every document id of the segment.
  common::BitSet docs = common::BitSet::with_max_value(reader.max_doc());
  auto inverted = reader.inverted_index(field_);
  if (!inverted) return std::unexpected(std::move(inverted.error()));
  auto builder = (*inverted)->terms().range();
  // Each bounded side adds one ge, gt, le or lt constraint. With both sides unbounded, the stream
  // covers the whole term dictionary.
  if (lower_.kind == ByteBound::Kind::Included) builder.ge(common::ByteSpan(lower_.bytes));
  if (lower_.kind == ByteBound::Kind::Excluded) builder.gt(common::ByteSpan(lower_.bytes));
  if (upper_.kind == ByteBound::Kind::Included) builder.le(common::ByteSpan(upper_.bytes));
  if (upper_.kind == ByteBound::Kind::Excluded) builder.lt(common::ByteSpan(upper_.bytes));
  auto stream = builder.into_stream();
  if (!stream) return std::unexpected(SarvikError::io_error(std::move(stream.error())));
  if (auto collected = collect_stream_docs(**inverted, *stream, docs, limit_); !collected) {
    return std::unexpected(std::move(collected.error()));
  }
  // Every matching document gets the same score, equal to boost.
  return const_bitset_scorer(std::move(docs), boost);
}

Result<Explanation> RangeWeight::explain(const SegmentView& reader, DocId doc) const {
  // Rebuilds the scorer with boost 1. A document the scorer has already passed, or one that seek
  // skips over, is reported as a non-match, and matches explain as a fixed score of 1.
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
  // The query's value type must equal the field's value type, otherwise a schema error is
  // returned.
  if (field_type != value_type_) {
    return std::unexpected(SarvikError::schema_error("Create a range query of the type " +
                                                     std::string(type_name(value_type_)) +
                                                     ", when the field given was of type " +
                                                     std::string(type_name(field_type))));
  }
  // On fast fields, IP ranges decode 16-byte bounds. All five numeric-like types decode 8-byte
  // big-endian u64 bounds, so their bound bytes must already be in that encoding. Other types fall
  // through to the term-dictionary weight.
  if (entry.is_fast()) {
    switch (value_type_) {
      case Type::IpAddr: {
        auto lower = ip_bound(lower_);
        if (!lower) return std::unexpected(std::move(lower.error()));
        auto upper = ip_bound(upper_);
        if (!upper) return std::unexpected(std::move(upper.error()));
        return std::make_unique<IPFastFieldRangeWeight>(field_, std::move(*lower), std::move(*upper));
      }
      case Type::U64:
      case Type::I64:
      case Type::F64:
      case Type::Bool:
      case Type::Date: {
        auto lower = u64_bound(lower_);
        if (!lower) return std::unexpected(std::move(lower.error()));
        auto upper = u64_bound(upper_);
        if (!upper) return std::unexpected(std::move(upper.error()));
        return std::make_unique<FastFieldRangeWeight>(field_, std::move(*lower), std::move(*upper));
      }
      default: break;
    }
  }
  // The term-dictionary path keeps the bounds as raw bytes and passes the limit along.
  return std::make_unique<RangeWeight>(*field, lower_, upper_, limit_);
}

}  // namespace sarvik
