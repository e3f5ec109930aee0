/*
 * Factory functions that build query objects and return them boxed as QueryPtr. Each one forwards
 * its arguments to a query constructor or named builder. Range queries take raw byte bounds plus a
 * value type, and a local helper converts the generic Bound over byte vectors into the ByteBound
 * that RangeQuery takes.
 */
#include "sarvik/query/search_query_factory.hpp"

#include "sarvik/query/fuzzy/fuzzy_query.hpp"
#include "sarvik/query/phrase/phrase_query.hpp"
#include "sarvik/query/phrase_prefix/phrase_prefix_query.hpp"
#include "sarvik/query/range/range_query.hpp"
#include "sarvik/query/term_set/term_set_query.hpp"

namespace sarvik {

namespace {

// Each kind maps to the ByteBound constructor of the same kind, and the bound's bytes are copied.
// Unbounded leaves the switch and reaches the final return.
[[nodiscard]] ByteBound to_byte_bound(const Bound<std::vector<std::uint8_t>>& bound) {
  switch (bound.kind()) {
    case Bound<std::vector<std::uint8_t>>::Kind::Included: return ByteBound::included(*bound.value());
    case Bound<std::vector<std::uint8_t>>::Kind::Excluded: return ByteBound::excluded(*bound.value());
    case Bound<std::vector<std::uint8_t>>::Kind::Unbounded: break;
  }
  return ByteBound::unbounded();
}

}  // namespace

QueryPtr SearchQueryFactory::fuzzy_term_query(Term term, std::uint8_t distance, bool transposition_cost_one,
                                              bool prefix) {
  return std::make_unique<FuzzyTermQuery>(std::move(term), distance, transposition_cost_one, prefix);
}

QueryPtr SearchQueryFactory::phrase_query(std::vector<std::pair<std::size_t, Term>> terms, std::uint32_t slop) {
  // Each pair carries an offset next to its term, as new_with_offset_and_slop takes them, and slop
  // is passed straight through.
  return std::make_unique<PhraseQuery>(PhraseQuery::new_with_offset_and_slop(std::move(terms), slop));
}

QueryPtr SearchQueryFactory::phrase_prefix_query(std::vector<std::pair<std::size_t, Term>> terms) {
  // Terms are given with their offsets in the same paired form as phrase_query, but no slop is
  // taken.
  return std::make_unique<PhrasePrefixQuery>(PhrasePrefixQuery::new_with_offset(std::move(terms)));
}

QueryPtr SearchQueryFactory::range_query(std::string field, Type value_type, Bound<std::vector<std::uint8_t>> lower,
                                         Bound<std::vector<std::uint8_t>> upper) {
  // The bounds are read through const references by the helper, so their bytes are copied, while
  // field is moved.
  return std::make_unique<RangeQuery>(std::move(field), value_type, to_byte_bound(lower), to_byte_bound(upper));
}

QueryPtr SearchQueryFactory::term_set_query(std::vector<Term> terms) {
  return std::make_unique<TermSetQuery>(std::move(terms));
}

}  // namespace sarvik
