#pragma once
// `Query` (what a user or the parser asks for; builds a `Weight` per search)
// and `ScoringMode` (whether and from what statistics scores are computed).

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
};

}  // namespace sarvik
