#pragma once
// `RangeQuery`: the documents with a value of one field between two bounds,
// every match scoring the boost. `RangeWeight` walks the field's term
// dictionary between the bounds (optionally capped in terms).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sarvik/query/query.hpp"
#include "sarvik/schema/term.hpp"
#include "sarvik/schema/type.hpp"

namespace sarvik {

/// One side of a range of byte strings.
struct ByteBound {
  enum class Kind : std::uint8_t { Included, Excluded, Unbounded };
  Kind kind = Kind::Unbounded;
  std::vector<std::uint8_t> bytes;

  [[nodiscard]] static ByteBound included(std::span<const std::uint8_t> b) { return {Kind::Included, {b.begin(), b.end()}}; }
  [[nodiscard]] static ByteBound excluded(std::span<const std::uint8_t> b) { return {Kind::Excluded, {b.begin(), b.end()}}; }
  [[nodiscard]] static ByteBound unbounded() { return {}; }
  [[nodiscard]] std::string debug_text() const;
};

/// The bound of a term reduced to its value bytes.
[[nodiscard]] inline ByteBound map_bound(ByteBound::Kind kind, const Term& term) {
  if (kind == ByteBound::Kind::Unbounded) return ByteBound::unbounded();
  const auto value = term.serialized_value_bytes();
  return ByteBound{kind, {value.begin(), value.end()}};
}

class RangeWeight final : public Weight {
 public:
  RangeWeight(Field field, ByteBound lower, ByteBound upper, std::optional<std::uint64_t> limit)
      : field_(field), lower_(std::move(lower)), upper_(std::move(upper)), limit_(limit) {}

  [[nodiscard]] Result<ScorerPtr> scorer(const SegmentView& reader, Score boost) const override;
  /// "RangeQuery" of value 1.0 for a match.
  [[nodiscard]] Result<Explanation> explain(const SegmentView& reader, DocId doc) const override;

 private:
  Field field_;  // resolved by name when the weight is made
  ByteBound lower_;
  ByteBound upper_;
  std::optional<std::uint64_t> limit_;
};

class RangeQuery final : public Query {
 public:
  RangeQuery(std::string field, Type value_type, ByteBound lower, ByteBound upper,
             std::optional<std::uint64_t> limit = {})
      : field_(std::move(field)),
        value_type_(value_type),
        lower_(std::move(lower)),
        upper_(std::move(upper)),
        limit_(limit) {}

  [[nodiscard]] QueryPtr box_clone() const override { return std::make_unique<RangeQuery>(*this); }
  /// "RangeQuery { field: "…", value_type: …, lower_bound: …, upper_bound: …, limit: … }".
  [[nodiscard]] std::string debug_string() const override;
  /// `FieldNotFound` for an unknown field; `SchemaError` when the field's type
  /// is not `value_type`.
  [[nodiscard]] Result<WeightPtr> weight(const ScoringMode& mode) const override;

 private:
  std::string field_;
  Type value_type_;
  ByteBound lower_;
  ByteBound upper_;
  std::optional<std::uint64_t> limit_;
};

}  // namespace sarvik
