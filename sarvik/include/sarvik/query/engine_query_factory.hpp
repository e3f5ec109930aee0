#pragma once
// `EngineQueryFactory`: the query parser's factory seam filled with the
// engine's query objects for empty, all, boolean, term and boost queries.
// The phrase, phrase-prefix, fuzzy, range and term-set queries are built by
// a subclass that supplies the remaining five methods.

#include "sarvik/query/query.hpp"
#include "sarvik/query/query_parser/query_factory.hpp"

namespace sarvik {

class EngineQueryFactory : public QueryFactory<QueryPtr> {
 public:
  QueryPtr empty_query() final;
  QueryPtr all_query() final;
  QueryPtr boolean_query(std::vector<std::pair<Occur, QueryPtr>> clauses) final;
  QueryPtr term_query(Term term, IndexRecordOption record) final;
  QueryPtr boost_query(QueryPtr query, float factor) final;
};

}  // namespace sarvik
