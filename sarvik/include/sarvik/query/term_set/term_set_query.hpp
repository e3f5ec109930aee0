#pragma once
// `TermSetQuery`: the documents holding at least one term of a set that may
// span several fields, all with a constant score. Per field the set becomes
// an in-memory transducer walked in step with the field's term dictionary
// (`SetDfaWrapper`), so only dictionary paths leading to set members are read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "sarvik/fst/map.hpp"
#include "sarvik/query/query.hpp"
#include "sarvik/schema/term.hpp"

namespace sarvik {

/// A set of value bytes as a dictionary automaton: the state is the address
/// of the set transducer's node reached so far, none once no member can
/// follow. Immutable; shared by the weight and its streams.
class SetDfaWrapper {
 public:
  using State = std::optional<std::uint64_t>;

  explicit SetDfaWrapper(fst::Map map) : map_(std::move(map)) {}

  [[nodiscard]] State start() const { return map_.as_fst().root().addr(); }
  /// Whether the bytes read are exactly a member.
  [[nodiscard]] bool is_match(const State& state) const;
  [[nodiscard]] bool can_match(const State& state) const { return state.has_value(); }
  [[nodiscard]] State accept(const State& state, std::uint8_t byte) const;

 private:
  fst::Map map_;
};

class TermSetQuery final : public Query {
 public:
  /// Groups the terms by field; each field's list sorted by term bytes, without duplicates.
  explicit TermSetQuery(std::vector<Term> terms);

  [[nodiscard]] QueryPtr box_clone() const override { return std::make_unique<TermSetQuery>(*this); }
  /// "TermSetQuery { terms_map: {Field(0): [Term…, …], …} }".
  [[nodiscard]] std::string debug_string() const override;
  /// One constant-score automaton clause per field, combined as optional
  /// clauses without scoring. A field that is not indexed: `SchemaError`
  /// "Field "<name>" is not indexed.". Refused first when the query counts
  /// more than `MAX_DISTINCT_CLAUSES`.
  [[nodiscard]] Result<WeightPtr> weight(const ScoringMode& mode) const override;
  /// Every term, field by field, positions not needed.
  void query_terms(const TermVisitor& visitor) const override {
    for (const auto& [field, terms] : terms_map_) {
      for (const Term& term : terms) visitor(term, false);
    }
  }

  /// One per field: each field's terms collect into one bit set.
  [[nodiscard]] std::size_t cursor_count() const override { return std::max<std::size_t>(terms_map_.size(), 1); }

  [[nodiscard]] const std::unordered_map<Field, std::vector<Term>>& terms_map() const { return terms_map_; }

 private:
  std::unordered_map<Field, std::vector<Term>> terms_map_;
};

}  // namespace sarvik
