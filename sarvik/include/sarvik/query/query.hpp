#pragma once
// `Query` (what a user or the parser asks for; builds a `Weight` per search)
// and `ScoringMode` (whether and from what statistics scores are computed).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sarvik/core/doc_address.hpp"
#include "sarvik/core/error.hpp"
#include "sarvik/core/explanation.hpp"
#include "sarvik/query/searcher_view.hpp"
#include "sarvik/query/weight.hpp"
#include "sarvik/schema/schema.hpp"
#include "sarvik/schema/term.hpp"

namespace sarvik {

/// Enabled: BM25 statistics from a provider (the searcher). Disabled: only a
/// schema, and maybe the searcher; scores then carry no meaning.
class ScoringMode {
 public:
  [[nodiscard]] static ScoringMode enabled(const SearcherView& searcher, const Bm25StatisticsProvider& statistics) {
    return ScoringMode(&searcher.schema(), &searcher, &statistics);
  }
  [[nodiscard]] static ScoringMode disabled(const Schema& schema, const SearcherView* searcher = nullptr) {
    return ScoringMode(&schema, searcher, nullptr);
  }

  [[nodiscard]] bool is_scoring_enabled() const { return statistics_ != nullptr; }
  [[nodiscard]] const Schema& schema() const { return *schema_; }
  /// Null when scoring is disabled.
  [[nodiscard]] const Bm25StatisticsProvider* statistics() const { return statistics_; }
  [[nodiscard]] const SearcherView* searcher() const { return searcher_; }

 private:
  ScoringMode(const Schema* schema, const SearcherView* searcher, const Bm25StatisticsProvider* statistics)
      : schema_(schema), searcher_(searcher), statistics_(statistics) {}

  const Schema* schema_;
  const SearcherView* searcher_;
  const Bm25StatisticsProvider* statistics_;
};

/// Called with each term a query looks up and whether it reads positions.
using TermVisitor = std::function<void(const Term&, bool)>;

class Query;
using QueryPtr = std::unique_ptr<Query>;

/// The most distinct clauses one query serves, counted over the whole query
/// by `Query::cursor_count`: a distinct clause is a postings cursor that the
/// query's scorers hold open at once in a segment, and a union of clauses
/// nested in another query counts its window of scores as a few more
/// (`UNION_WINDOW_CLAUSES`). A cursor is a scorer of about 4 KiB (a term
/// scorer; a phrase term's cursor, with positions, about 3 KiB) beside about
/// 1 KiB of weight, and a segment's scorers are all built before they are
/// combined, some moved or sorted on the way; so whatever its shape, a query
/// that is served peaks at about 150 MB for each segment being searched
/// (measured in bench/sarvik/query_size_bench.cpp: about 9 KiB a clause for a
/// flat list of terms, whose scorers move into one list for block-max WAND,
/// the dearest shape; about 7.5 KiB for a phrase; less for groups, nested or
/// not), far beyond what a person types. Larger queries are refused before
/// any weight is built. Leaves that collect their matches into a bit set
/// (fuzzy, range and term-set queries, a lone prefix) count one each and
/// hold, besides, one bit per document of the segment.
inline constexpr std::size_t MAX_DISTINCT_CLAUSES = 16'384;

/// Immutable; usable for any number of searches.
class Query {
 public:
  virtual ~Query() = default;

  /// A deep copy.
  [[nodiscard]] virtual QueryPtr box_clone() const = 0;
  /// The query's debug text.
  [[nodiscard]] virtual std::string debug_string() const = 0;
  [[nodiscard]] virtual Result<WeightPtr> weight(const ScoringMode& mode) const = 0;
  /// The weight (scoring on) explains the document at `address`, whose
  /// segment ordinal must be one of the searcher's.
  [[nodiscard]] virtual Result<Explanation> explain(const SearcherView& searcher, DocAddress address) const;
  /// Alive matching documents of all segments (scoring off).
  [[nodiscard]] virtual Result<std::uint64_t> count(const SearcherView& searcher) const;
  /// Visits the terms the query looks up; none by default.
  virtual void query_terms(const TermVisitor& visitor) const { (void)visitor; }
  /// What the query counts against `MAX_DISTINCT_CLAUSES` as a part of
  /// another query: the postings cursors its scorers hold open at once in one
  /// segment, with the windows of the unions it builds, and at least one (a
  /// leaf that holds none still costs a scorer and a weight). Constant time:
  /// a query that holds others counts them when it is built.
  [[nodiscard]] virtual std::size_t cursor_count() const { return 1; }
};

/// `InvalidArgument` "Query too large: <count> distinct clauses in one
/// boolean query, at most 16384" when `count` is over `MAX_DISTINCT_CLAUSES`.
/// Queries check what they count at the start of `weight`.
[[nodiscard]] Result<void> check_query_size(std::size_t count);

}  // namespace sarvik
