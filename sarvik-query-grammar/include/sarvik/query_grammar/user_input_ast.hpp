#pragma once
// The user-input tree: a query as the user wrote it (field names as written,
// values as text, occurrences as signs), before any schema is consulted.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sarvik/query_grammar/occur.hpp"

namespace sarvik::query_grammar {

/// How a literal's value was written.
enum class QuoteKind : std::uint8_t { Single, Double, Unquoted };

/// One value of the query: a word, a quoted text or a number.
struct UserInputLiteral {
  /// The field prefix as written, escapes removed; none when the value names no field.
  std::optional<std::string> field_name;
  /// The value's text, quotes and escapes removed.
  std::string phrase;
  QuoteKind quote_kind = QuoteKind::Unquoted;
  /// The "~n" suffix of a quoted value or number; 0 when not given.
  std::uint32_t slop = 0;
  /// The "*" suffix of a quoted value or number.
  bool prefix = false;

  friend bool operator==(const UserInputLiteral&, const UserInputLiteral&) = default;
};

/// One end of a range as written.
struct UserInputBound {
  enum class Kind : std::uint8_t { Inclusive, Exclusive, Unbounded };
  Kind kind = Kind::Unbounded;
  /// The bound's text; empty for Unbounded.
  std::string text;

  [[nodiscard]] static UserInputBound inclusive(std::string text) { return {Kind::Inclusive, std::move(text)}; }
  [[nodiscard]] static UserInputBound exclusive(std::string text) { return {Kind::Exclusive, std::move(text)}; }
  [[nodiscard]] static UserInputBound unbounded() { return {Kind::Unbounded, {}}; }

  friend bool operator==(const UserInputBound&, const UserInputBound&) = default;
};

/// Matches every document.
struct UserInputAll {
  friend bool operator==(const UserInputAll&, const UserInputAll&) = default;
};

/// A range of values of one field (the field may still be missing).
struct UserInputRange {
  std::optional<std::string> field;
  UserInputBound lower;
  UserInputBound upper;

  friend bool operator==(const UserInputRange&, const UserInputRange&) = default;
};

/// A set of values of one field, in input order.
struct UserInputSet {
  std::optional<std::string> field;
  std::vector<std::string> elements;

  friend bool operator==(const UserInputSet&, const UserInputSet&) = default;
};

/// The documents that have a value in the field.
struct UserInputExists {
  std::string field;

  friend bool operator==(const UserInputExists&, const UserInputExists&) = default;
};

/// A leaf of the user-input tree; the variants in this order.
class UserInputLeaf {
 public:
  using Variant = std::variant<UserInputLiteral, UserInputAll, UserInputRange, UserInputSet, UserInputExists>;

  UserInputLeaf(Variant value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] const Variant& value() const { return value_; }

  /// Gives the leaf the field `field`: a literal, range or set takes it (also
  /// when it is none), All ignores it, an existence test takes it and must be
  /// given one (the grammar only ever does).
  [[nodiscard]] UserInputLeaf set_field(std::optional<std::string> field) &&;

  /// A one-line debug form (see `UserInputAst::debug_text`).
  [[nodiscard]] std::string debug_text() const;

  friend bool operator==(const UserInputLeaf&, const UserInputLeaf&) = default;

 private:
  Variant value_;
};

struct UserInputClauseEntry;

/// The user-input tree: a clause, a leaf or a boosted subtree. Copies are deep.
class UserInputAst {
 public:
  /// Children in input order; a clause without children is the empty query.
  struct Clause {
    std::vector<UserInputClauseEntry> children;
  };
  /// A subtree and its boost factor.
  class Boost {
   public:
    Boost(UserInputAst ast, double factor);
    Boost(const Boost& other);
    Boost& operator=(const Boost& other);
    Boost(Boost&&) noexcept = default;
    Boost& operator=(Boost&&) noexcept = default;
    ~Boost();

    [[nodiscard]] const UserInputAst& ast() const { return *ast_; }
    [[nodiscard]] UserInputAst& ast() { return *ast_; }
    [[nodiscard]] double factor() const { return factor_; }

   private:
    std::unique_ptr<UserInputAst> ast_;
    double factor_;
  };
  using Variant = std::variant<Clause, UserInputLeaf, Boost>;

  UserInputAst(Variant value);  // NOLINT(google-explicit-constructor)

  /// A clause without children: the empty query.
  [[nodiscard]] static UserInputAst empty_query();
  [[nodiscard]] static UserInputAst clause(std::vector<UserInputClauseEntry> children);
  [[nodiscard]] static UserInputAst leaf(UserInputLeaf leaf);
  [[nodiscard]] static UserInputAst boost(UserInputAst ast, double factor);

  [[nodiscard]] const Variant& value() const { return value_; }
  [[nodiscard]] Variant& value() { return value_; }
  [[nodiscard]] const Clause* as_clause() const { return std::get_if<Clause>(&value_); }
  [[nodiscard]] Clause* as_clause() { return std::get_if<Clause>(&value_); }
  [[nodiscard]] const UserInputLeaf* as_leaf() const { return std::get_if<UserInputLeaf>(&value_); }
  [[nodiscard]] const Boost* as_boost() const { return std::get_if<Boost>(&value_); }

  /// A one-line debug form, written like the trees of the language's
  /// documentation: `Clause [(none, a), (MustNot, title:b)]`, `Boost(a, 2)`,
  /// literals as `field:` then the value (`word`, `'single'`, `"double"`) and
  /// `~slop` / `*` when set, `All`, `Range(field, Inclusive(a), Unbounded)`,
  /// `Set(field, [a, b])`, `Exists(field)`; a missing field shows as `none`.
  [[nodiscard]] std::string debug_text() const;

 private:
  Variant value_;
};

/// One child of a clause: its occurrence (none: the parser's default) and tree.
struct UserInputClauseEntry {
  std::optional<Occur> occur;
  UserInputAst ast;
};

}  // namespace sarvik::query_grammar
