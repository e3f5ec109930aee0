#pragma once
// `SearchQueryFactory`: the engine query factory completed with the fuzzy,
// phrase, range and term-set queries of parsed text.

#include "sarvik/query/engine_query_factory.hpp"

namespace sarvik {

class SearchQueryFactory final : public EngineQueryFactory {
 public:
  QueryPtr fuzzy_term_query(Term term, std::uint8_t distance, bool transposition_cost_one, bool prefix) override;
  QueryPtr phrase_query(std::vector<std::pair<std::size_t, Term>> terms, std::uint32_t slop) override;
  QueryPtr phrase_prefix_query(std::vector<std::pair<std::size_t, Term>> terms) override;
  QueryPtr range_query(std::string field, Type value_type, Bound<std::vector<std::uint8_t>> lower,
                       Bound<std::vector<std::uint8_t>> upper) override;
  QueryPtr term_set_query(std::vector<Term> terms) override;
};

}  // namespace sarvik
