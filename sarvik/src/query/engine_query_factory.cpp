/*
 * Builds each kind of query from its parts and hands ownership of clauses, terms and inner queries
 * to the new object. No checks happen here: duplicate term clauses are folded by the
 * `BooleanQuery` constructor, and size limits are checked when weights are built.
 */
#include "sarvik/query/engine_query_factory.hpp"

#include "sarvik/query/all/all_query.hpp"
#include "sarvik/query/boolean/boolean_query.hpp"
#include "sarvik/query/boost/boost_query.hpp"
#include "sarvik/query/empty/empty_query.hpp"
#include "sarvik/query/term/term_query.hpp"

namespace sarvik {

QueryPtr EngineQueryFactory::empty_query() { return std::make_unique<EmptyQuery>(); }

QueryPtr EngineQueryFactory::all_query() { return std::make_unique<AllQuery>(); }

QueryPtr EngineQueryFactory::boolean_query(std::vector<std::pair<Occur, QueryPtr>> clauses) {
  return std::make_unique<BooleanQuery>(std::move(clauses));
}

QueryPtr EngineQueryFactory::term_query(Term term, IndexRecordOption record) {
  return std::make_unique<TermQuery>(std::move(term), record);
}

// The factor is passed through unchanged; when scoring is disabled, `BoostQuery::weight` drops it.
QueryPtr EngineQueryFactory::boost_query(QueryPtr query, float factor) {
  return std::make_unique<BoostQuery>(std::move(query), factor);
}

}  // namespace sarvik
