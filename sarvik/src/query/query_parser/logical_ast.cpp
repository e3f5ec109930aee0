/*
 * Builds, prints and simplifies the logical query tree, whose nodes are literal leaves, clauses of
 * (occur, child) entries, and boosts that wrap a single child. Literals are terms, position-tagged
 * phrases, ranges, sets, or match-all. Debug text is built by one recursive pass that appends into
 * a single shared string. trim_ast removes clauses that are left with no children, and
 * all_negative reports whether a tree can match only through exclusions.
 */
#include "sarvik/query/query_parser/logical_ast.hpp"

#include <charconv>

namespace sarvik {

namespace {

// Merges several lambdas into one callable, so std::visit in LogicalLiteral::debug_text can take a
// separate handler for each variant alternative.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// A term with no UTF-8 debug text prints as a fixed placeholder, so printing a tree never fails.
std::string term_text(const Term& term) { return term.debug_text().value_or("Term(<not UTF-8>)"); }

std::string bound_text(const Bound<Term>& bound) {
  // Only Included and Excluded dereference bound.value(). Unbounded carries no value and falls
  // through to the text after the switch.
  switch (bound.kind()) {
    case Bound<Term>::Kind::Included: return "Included(" + term_text(*bound.value()) + ")";
    case Bound<Term>::Kind::Excluded: return "Excluded(" + term_text(*bound.value()) + ")";
    case Bound<Term>::Kind::Unbounded: break;
  }
  return "Unbounded";
}

std::string float_text(float value) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  // Writes the shortest text that round-trips the float. If the conversion fails, the result is an
  // empty string rather than a partial buffer.
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

// Recurses into clause children and boost children while appending to the same output string. For
// example, a clause with two children prints as "Clause [(occur, child), (occur, child)]".
void append_debug(const LogicalAst& ast, std::string& out) {
  if (const auto* clause = ast.as_clause()) {
    out += "Clause [";
    bool first = true;
    for (const auto& child : clause->children) {
      // Only the first child omits the leading comma.
      out += first ? "(" : ", (";
      first = false;
      out += query_grammar::occur_name(child.occur);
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
    out += ", " + float_text(boost->factor()) + ")";
  }
}

}  // namespace

LogicalLiteral::LogicalLiteral(Variant literal) : value(std::move(literal)) {}
LogicalLiteral::LogicalLiteral(LogicalLiteral&& other) noexcept = default;
LogicalLiteral& LogicalLiteral::operator=(LogicalLiteral&& other) noexcept = default;
LogicalLiteral::~LogicalLiteral() = default;

std::string LogicalLiteral::debug_text() const {
  return std::visit(
      Overloaded{
          [](const Term& term) { return term_text(term); },
          [](const LogicalPhrase& phrase) {
            std::string out = "Phrase([";
            // Each phrase entry prints as "(position, term)", followed by the slop and prefix
            // flag.
            for (std::size_t i = 0; i < phrase.terms.size(); ++i) {
              out += i == 0 ? "(" : ", (";
              out += std::to_string(phrase.terms[i].first) + ", " + term_text(phrase.terms[i].second) + ")";
            }
            out += "], slop=" + std::to_string(phrase.slop) + ", prefix=" + (phrase.prefix ? "true" : "false") + ")";
            return out;
          },
          [](const LogicalRange& range) {
            return "Range(" + range.field + ", " + std::string(type_name(range.value_type)) + ", " +
                   bound_text(range.lower) + ", " + bound_text(range.upper) + ")";
          },
          [](const LogicalSet& set) {
            std::string out =
                "Set(" + set.field.debug_text() + ", " + std::string(type_name(set.value_type)) + ", [";
            for (std::size_t i = 0; i < set.elements.size(); ++i) {
              out += (i == 0 ? "" : ", ") + term_text(set.elements[i]);
            }
            return out + "])";
          },
          [](const LogicalAll&) { return std::string("All"); },
      },
      value);
}

// The child is held through a unique_ptr so that a LogicalAst can contain another LogicalAst
// through a Boost.
LogicalAst::Boost::Boost(LogicalAst ast, float factor)
    : ast_(std::make_unique<LogicalAst>(std::move(ast))), factor_(factor) {}

LogicalAst::Boost::~Boost() = default;

LogicalAst::LogicalAst(Variant value) : value_(std::move(value)) {}

LogicalAst LogicalAst::empty_clause() { return LogicalAst(Clause{}); }

LogicalAst LogicalAst::clause(std::vector<LogicalClauseEntry> children) {
  return LogicalAst(Clause{std::move(children)});
}

LogicalAst LogicalAst::leaf(LogicalLiteral literal) { return LogicalAst(std::move(literal)); }

LogicalAst LogicalAst::boost(LogicalAst ast, float factor) { return LogicalAst(Boost(std::move(ast), factor)); }

std::string LogicalAst::debug_text() const {
  std::string out;
  append_debug(*this, out);
  return out;
}

// Consumes its argument. Non-clause nodes come back unchanged, including a boost that wraps an
// empty clause. A clause is rebuilt from the children that survive trimming, each keeping its
// occur. A clause with no survivors becomes nullopt, so empties collapse upward: Clause[(Must,
// Clause[])] trims to nullopt.
std::optional<LogicalAst> trim_ast(LogicalAst ast) {
  auto* clause = ast.as_clause();
  if (clause == nullptr) {
    return ast;
  }
  std::vector<LogicalClauseEntry> kept;
  for (LogicalClauseEntry& child : clause->children) {
    // The child's subtree is moved out, which leaves the input clause hollow.
    if (auto trimmed = trim_ast(std::move(child.ast))) {
      kept.push_back(LogicalClauseEntry{child.occur, std::move(*trimmed)});
    }
  }
  if (kept.empty()) {
    return std::nullopt;
  }
  return LogicalAst::clause(std::move(kept));
}

// A clause is all-negative when every child is either MustNot or itself all-negative, so an empty
// clause is vacuously true. A boost defers to its child, and a leaf is never all-negative. For
// example, Clause[(MustNot, a), (Should, Clause[(MustNot, b)])] is true.
bool all_negative(const LogicalAst& ast) {
  if (const auto* clause = ast.as_clause()) {
    for (const auto& child : clause->children) {
      if (child.occur != Occur::MustNot && !all_negative(child.ast)) {
        return false;
      }
    }
    return true;
  }
  if (const auto* boost = ast.as_boost()) {
    return all_negative(boost->ast());
  }
  return false;
}

}  // namespace sarvik
