#pragma once
// The logical tree: a query resolved against a schema (fields found, values
// typed and analysed into terms), one step before the executable queries.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "sarvik/core/field.hpp"
#include "sarvik/query/bound.hpp"
#include "sarvik/query_grammar/occur.hpp"
#include "sarvik/schema/term.hpp"
#include "sarvik/schema/type.hpp"

namespace sarvik {

using query_grammar::Occur;

/// Terms at their token positions; a slop; a prefix flag (the last term is a prefix).
struct LogicalPhrase {
  std::vector<std::pair<std::size_t, Term>> terms;
  std::uint32_t slop = 0;
  bool prefix = false;
};

/// The values of one field between two bounds.
struct LogicalRange {
  /// The schema's name of the field.
  std::string field;
  Type value_type;
  Bound<Term> lower;
  Bound<Term> upper;
};

/// Any of a set of terms of one field.
struct LogicalSet {
  std::vector<Term> elements;
  Field field;
  Type value_type;
};

/// Every document.
struct LogicalAll {};

/// A leaf of the logical tree; the variants in this order.
struct LogicalLiteral {
  using Variant = std::variant<Term, LogicalPhrase, LogicalRange, LogicalSet, LogicalAll>;

  // Defined out of line: one place moves the variant, which keeps g++ 12 from
  // warning falsely about the alternatives a moved literal does not hold.
  LogicalLiteral(Variant literal);  // NOLINT(google-explicit-constructor)
  LogicalLiteral(LogicalLiteral&& other) noexcept;
  LogicalLiteral& operator=(LogicalLiteral&& other) noexcept;
  ~LogicalLiteral();

  Variant value;

  /// `Term(field=1, type=Str, "a")`, `Phrase([(0, Term(..)), (1, Term(..))], slop=0, prefix=false)`,
  /// `Range(name, Str, Included(Term(..)), Unbounded)`, `Set(Field(1), Str, [Term(..)])`, `All`.
  [[nodiscard]] std::string debug_text() const;
};

struct LogicalClauseEntry;

/// The resolved tree: a clause whose children all have an occurrence, a leaf,
/// or a boosted subtree.
class LogicalAst {
 public:
  struct Clause {
    std::vector<LogicalClauseEntry> children;
  };
  class Boost {
   public:
    Boost(LogicalAst ast, float factor);
    Boost(Boost&&) noexcept = default;
    Boost& operator=(Boost&&) noexcept = default;
    ~Boost();

    [[nodiscard]] const LogicalAst& ast() const { return *ast_; }
    [[nodiscard]] LogicalAst& ast() { return *ast_; }
    [[nodiscard]] float factor() const { return factor_; }

   private:
    std::unique_ptr<LogicalAst> ast_;
    float factor_;
  };
  using Variant = std::variant<Clause, LogicalLiteral, Boost>;

  LogicalAst(Variant value);  // NOLINT(google-explicit-constructor)

  /// A clause without children.
  [[nodiscard]] static LogicalAst empty_clause();
  [[nodiscard]] static LogicalAst clause(std::vector<LogicalClauseEntry> children);
  [[nodiscard]] static LogicalAst leaf(LogicalLiteral literal);
  [[nodiscard]] static LogicalAst boost(LogicalAst ast, float factor);

  [[nodiscard]] const Variant& value() const { return value_; }
  [[nodiscard]] Variant& value() { return value_; }
  [[nodiscard]] const Clause* as_clause() const { return std::get_if<Clause>(&value_); }
  [[nodiscard]] Clause* as_clause() { return std::get_if<Clause>(&value_); }
  [[nodiscard]] const LogicalLiteral* as_leaf() const { return std::get_if<LogicalLiteral>(&value_); }
  [[nodiscard]] const Boost* as_boost() const { return std::get_if<Boost>(&value_); }
  [[nodiscard]] Boost* as_boost() { return std::get_if<Boost>(&value_); }

  /// `Clause [(Should, Term(field=1, type=Str, "a")), (MustNot, ...)]`,
  /// `Boost(..., 2)`, leaves as `LogicalLiteral::debug_text`.
  [[nodiscard]] std::string debug_text() const;

 private:
  Variant value_;
};

struct LogicalClauseEntry {
  Occur occur;
  LogicalAst ast;
};

/// Removes clauses left without children: a leaf or boost is kept as it is (a
/// boost's child is not trimmed); a clause keeps the trimmed children that
/// remain and is itself removed (none) when none remains.
[[nodiscard]] std::optional<LogicalAst> trim_ast(LogicalAst ast);

/// True when the tree can match nothing on its own: a leaf is not negative, a
/// boost is when its child is, a clause when every child has MustNot or is
/// negative itself (so an empty clause is negative).
[[nodiscard]] bool all_negative(const LogicalAst& ast);

}  // namespace sarvik
