/*
 * TermSetQuery matches documents that hold any of a set of terms. The constructor groups the terms
 * by field, sorts each group by serialized bytes and drops duplicates. weight builds an FST set of
 * the value bytes for each field, and wraps it in SetDfaWrapper so AutomatonWeight can walk it
 * over that field's term dictionary. The fields are joined as Should clauses of one BooleanWeight.
 * A SetDfaWrapper state is an optional FST node address, and nullopt is a dead state.
 */
#include "sarvik/query/term_set/term_set_query.hpp"

#include <algorithm>

#include "corvel/debug_quote.hpp"
#include "sarvik/query/boolean/boolean_query.hpp"
#include "sarvik/query/fuzzy/automaton_weight.hpp"

namespace sarvik {

bool SetDfaWrapper::is_match(const State& state) const {
  // The dead state never matches. Otherwise a state matches when its node is final, that is, when
  // a whole key has been read.
  if (!state) return false;
  const auto node = map_.as_fst().node(*state);
  return node && node->is_final();
}

SetDfaWrapper::State SetDfaWrapper::accept(const State& state, std::uint8_t byte) const {
  // A byte without an outgoing transition leads to the dead state, which then absorbs all further
  // input.
  if (!state) return std::nullopt;
  const auto node = map_.as_fst().node(*state);
  if (!node) return std::nullopt;
  const auto index = node->find_input(byte);
  if (!index) return std::nullopt;
  const auto transition = node->transition(*index);
  if (!transition) return std::nullopt;
  return transition->addr;
}

TermSetQuery::TermSetQuery(std::vector<Term> terms) {
  for (Term& term : terms) terms_map_[term.field()].push_back(std::move(term));
  const auto bytes_of = [](const Term& t) { return t.serialized_term(); };
  for (auto& [field, list] : terms_map_) {
    // The sorted, deduplicated order of each field's terms is the order their value bytes are
    // later fed to fst::Map::from_iter.
    std::sort(list.begin(), list.end(), [&](const Term& l, const Term& r) {
      return std::ranges::lexicographical_compare(bytes_of(l), bytes_of(r));
    });
    // std::unique removes only adjacent equal terms, which is why the sort must come first.
    list.erase(std::unique(list.begin(), list.end(),
                           [&](const Term& l, const Term& r) { return std::ranges::equal(bytes_of(l), bytes_of(r)); }),
               list.end());
  }
}

std::string TermSetQuery::debug_string() const {
  std::string out = "TermSetQuery { terms_map: {";
  bool first_field = true;
  for (const auto& [field, terms] : terms_map_) {
    if (!first_field) out += ", ";
    first_field = false;
    out.append(field.debug_text()).append(": [");
    for (std::size_t i = 0; i < terms.size(); ++i) {
      if (i) out += ", ";
      out.append(terms[i].debug_text().value_or(""));
    }
    out += "]";
  }
  return out + "} }";
}

Result<WeightPtr> TermSetQuery::weight(const ScoringMode& mode) const {
  // The query's cursor count is checked against the size limit before any per-field work is done.
  if (auto checked = check_query_size(cursor_count()); !checked) return std::unexpected(std::move(checked.error()));
  const Schema& schema = mode.schema();
  std::vector<std::pair<Occur, WeightPtr>> clauses;
  clauses.reserve(terms_map_.size());
  for (const auto& [field, terms] : terms_map_) {
    const FieldEntry& entry = schema.get_field_entry(field);
    if (!entry.is_indexed()) {
      return std::unexpected(
          SarvikError::schema_error("Field " + corvel::debug_quote(entry.name()) + " is not indexed."));
    }
    std::vector<std::pair<std::span<const std::uint8_t>, std::uint64_t>> keys;
    keys.reserve(terms.size());
    // Every key gets value 0, since only membership in the set is used.
    for (const Term& term : terms) keys.emplace_back(term.serialized_value_bytes(), 0);
    auto map = fst::Map::from_iter(keys);
    if (!map) return std::unexpected(SarvikError::io_error(map.error().to_io_error()));
    auto automaton = std::make_shared<const SetDfaWrapper>(std::move(*map));
    clauses.emplace_back(Occur::Should, std::make_unique<AutomatonWeight<SetDfaWrapper>>(field, std::move(automaton)));
  }
  return std::make_unique<BooleanWeight<DoNothingCombiner>>(std::move(clauses), false);
}

}  // namespace sarvik
