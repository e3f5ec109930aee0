/*
 * Builds and prints the parsed query tree, whose nodes are clauses of occurrence-tagged children,
 * single leaves, or boosted subtrees. Leaves hold a literal, match-all, range, set or existence
 * test. Factory functions wrap each kind in the UserInputAst variant. Boost owns its subtree
 * through a unique_ptr, and its copy operations deep-copy it, so copied trees share no nodes.
 * debug_text walks the tree recursively through append_debug, which hands leaves to
 * UserInputLeaf::debug_text.
 */
#include "sarvik/query_grammar/user_input_ast.hpp"

#include <charconv>

namespace sarvik::query_grammar {

namespace {

// Merges several lambdas into one visitor so std::visit picks the overload by the variant's active
// alternative.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// A missing field prints as "none", e.g. "Range(none, Unbounded, Inclusive(5))".
std::string field_text(const std::optional<std::string>& field) { return field ? *field : std::string("none"); }

std::string bound_text(const UserInputBound& bound) {
  switch (bound.kind) {
    case UserInputBound::Kind::Inclusive: return "Inclusive(" + bound.text + ")";
    case UserInputBound::Kind::Exclusive: return "Exclusive(" + bound.text + ")";
    case UserInputBound::Kind::Unbounded: return "Unbounded";
  }
  // Reached only if kind holds a value outside the three enumerators.
  return "";
}

void append_debug(const UserInputAst& ast, std::string& out);

}  // namespace

// Callable only on an rvalue leaf. UserInputAll has no field and ignores the call. Passing nullopt
// clears a literal's field, so "old" becomes absent.
UserInputLeaf UserInputLeaf::set_field(std::optional<std::string> field) && {
  std::visit(Overloaded{
                 [&](UserInputLiteral& literal) { literal.field_name = std::move(field); },
                 [](UserInputAll&) {},
                 [&](UserInputRange& range) { range.field = std::move(field); },
                 [&](UserInputSet& set) { set.field = std::move(field); },
                 // The grammar reads an existence test only after a field prefix.
                 [&](UserInputExists& exists) { exists.field = field.value_or(std::string()); },
             },
             value_);
  // The result is moved out of this leaf, so the caller should use only the returned leaf
  // afterwards.
  return std::move(*this);
}

std::string UserInputLeaf::debug_text() const {
  return std::visit(
      Overloaded{
          [](const UserInputLiteral& literal) {
            std::string out;
            if (literal.field_name) {
              out += *literal.field_name;
              out += ':';
            }
            switch (literal.quote_kind) {
              case QuoteKind::Single: out += "'" + literal.phrase + "'"; break;
              case QuoteKind::Double: out += "\"" + literal.phrase + "\""; break;
              case QuoteKind::Unquoted: out += literal.phrase; break;
            }
            // A slop of 0 prints nothing, so an unquoted "a" stays "a", while slop 2 appends "~2".
            if (literal.slop > 0) {
              out += '~' + std::to_string(literal.slop);
            }
            if (literal.prefix) {
              out += '*';
            }
            return out;
          },
          [](const UserInputAll&) { return std::string("All"); },
          [](const UserInputRange& range) {
            return "Range(" + field_text(range.field) + ", " + bound_text(range.lower) + ", " +
                   bound_text(range.upper) + ")";
          },
          [](const UserInputSet& set) {
            std::string out = "Set(" + field_text(set.field) + ", [";
            for (std::size_t i = 0; i < set.elements.size(); ++i) {
              out += i == 0 ? "" : ", ";
              out += set.elements[i];
            }
            return out + "])";
          },
          [](const UserInputExists& exists) { return "Exists(" + exists.field + ")"; },
      },
      value_);
}

// The subtree lives on the heap because UserInputAst holds Boost by value and cannot contain
// itself directly.
UserInputAst::Boost::Boost(UserInputAst ast, double factor)
    : ast_(std::make_unique<UserInputAst>(std::move(ast))), factor_(factor) {}

// Deep copy: later edits to either tree's subtree never show in the other.
UserInputAst::Boost::Boost(const Boost& other)
    : ast_(std::make_unique<UserInputAst>(*other.ast_)), factor_(other.factor_) {}

UserInputAst::Boost& UserInputAst::Boost::operator=(const Boost& other) {
  if (this != &other) {
    // The copy is built before the old subtree is released.
    ast_ = std::make_unique<UserInputAst>(*other.ast_);
    factor_ = other.factor_;
  }
  return *this;
}

// Defined out of line, where UserInputAst is complete, because the unique_ptr deleter needs the
// full type.
UserInputAst::Boost::~Boost() = default;

UserInputAst::UserInputAst(Variant value) : value_(std::move(value)) {}

// The same empty clause that blank text parses to, printing "Clause []".
UserInputAst UserInputAst::empty_query() { return UserInputAst(Clause{}); }

UserInputAst UserInputAst::clause(std::vector<UserInputClauseEntry> children) {
  return UserInputAst(Clause{std::move(children)});
}

UserInputAst UserInputAst::leaf(UserInputLeaf leaf) { return UserInputAst(std::move(leaf)); }

UserInputAst UserInputAst::boost(UserInputAst ast, double factor) { return UserInputAst(Boost(std::move(ast), factor)); }

namespace {

// Prints clauses as "Clause [(Must, a), (none, b)]". A child without an occurrence prints "none",
// and each child recurses.
void append_debug(const UserInputAst& ast, std::string& out) {
  if (const auto* clause = ast.as_clause()) {
    out += "Clause [";
    bool first = true;
    for (const auto& child : clause->children) {
      out += first ? "(" : ", (";
      first = false;
      out += child.occur ? occur_name(*child.occur) : std::string_view("none");
      out += ", ";
      append_debug(child.ast, out);
      out += ')';
    }
    out += ']';
  } else if (const auto* leaf = ast.as_leaf()) {
    out += leaf->debug_text();
  } else if (const auto* boost = ast.as_boost()) {
    out += "Boost(";
    append_debug(boost->ast(), out);
    // to_chars gives the shortest round-trip text, so 2.0 prints "2" and an overflowed factor
    // prints "inf".
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, boost->factor());
    out += ", ";
    // If conversion fails, the range is empty and no factor digits are written.
    out.append(buf, ec == std::errc() ? end : buf);
    out += ')';
  }
}

}  // namespace

std::string UserInputAst::debug_text() const {
  std::string out;
  append_debug(*this, out);
  return out;
}

}  // namespace sarvik::query_grammar
