/*
 * Parses query text into a `UserInputAst` by backtracking recursive descent, and groups AND/OR
 * chains into clauses. `Parser` holds the text, a byte position, a nesting depth with a sticky
 * too-deep flag, and a table of field-name stop positions filled once before parsing. Each
 * production saves the position, tries its alternatives in order, and restores the position on
 * failure. `expr` collects an item and its chain links and hands chains to
 * `aggregate_infallible_expressions`. `parse` then requires that the whole text was consumed and
 * applies `rewrite_top_level`. The public functions wrap `Parser` and the aggregation.
 */
#include "sarvik/query_grammar/query_grammar.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace sarvik::query_grammar {

namespace {

using Entry = UserInputClauseEntry;
using Item = std::pair<std::optional<Occur>, UserInputAst>;

/// The four blank characters of the grammar (white space in the wider,
/// Unicode sense only delimits words).
constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// The characters that end a field name unless escaped with a backslash.
constexpr bool is_special(char c) {
  // Of the blanks, only ' ' is special. A tab does not end a field name, which is why
  // `compute_prefix_stops` precomputes stops instead of rescanning.
  switch (c) {
    case '+': case '^': case '`': case ':': case '{': case '}': case '"': case '[': case ']':
    case '(': case ')': case '!': case '\\': case '*': case ' ':
      return true;
    default:
      return false;
  }
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// The Unicode White_Space property.
constexpr bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

/// The character at `i` (below `text.size()`): its length in bytes and whether
/// it is white space. A byte that does not start a well-formed UTF-8 sequence
/// counts as one character that is not white space.
struct CharInfo {
  std::size_t len;
  bool white_space;
};

// Reads the lead byte's length and payload bits, then folds in 6 bits per continuation byte. For
// example "\xC2\xA0" gives len 2 and cp = (0x02 << 6) | 0x20 = 0xA0, the no-break space, so it
// counts as white space.
CharInfo char_at(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<std::uint8_t>(text[i]);
  if (b0 < 0x80) {
    return {1, is_white_space(b0)};
  }
  std::size_t len;
  char32_t cp;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return {1, false};
  }
  // A sequence cut off by the end of the text counts as one non-space byte.
  if (text.size() - i < len) {
    return {1, false};
  }
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<std::uint8_t>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      return {1, false};
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  return {len, is_white_space(cp)};
}

// An exact, case-sensitive match: "and" and "ANDY" are ordinary words.
bool is_keyword(std::string_view word) { return word == "AND" || word == "OR" || word == "NOT" || word == "IN"; }

/// A decimal text of digits with an optional fraction, as a 64-bit float; a
/// value too large for the type is infinity, one too small zero.
double decimal_value(std::string_view text) {
  double value = 0;
  // On `result_out_of_range` the value is decided from the digits. A nonzero digit before the '.'
  // (or anywhere, when there is no '.', since `find` then returns npos) means the value is too
  // large, giving infinity. Otherwise the value is too small, giving 0.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    const bool large = text.find_first_of("123456789") < text.find('.');
    return large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return value;
}

// Wraps the tree in a one-child clause with MustNot. This serves both "NOT x" and a lone "-x".
UserInputAst negated(UserInputAst ast) {
  std::vector<Entry> children;
  children.push_back(Entry{Occur::MustNot, std::move(ast)});
  return UserInputAst::clause(std::move(children));
}

/// A recursive-descent parser of one query text. Every production either
/// succeeds and moves past what it read, or fails and leaves the position
/// where it was.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<UserInputAst> parse() {
    // `prefix_stop_` stores positions as 32-bit values, so longer texts are refused.
    if (text_.size() >= std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
    compute_prefix_stops();
    skip_blanks();
    const std::size_t start = pos_;
    std::optional<UserInputAst> tree = expr();
    if (!tree) {
      // If `expr` fails, the position goes back to just after the leading blanks. Only an
      // all-blank or empty text then reaches the end and becomes the empty query.
      pos_ = start;
    }
    // A depth overflow fails the whole parse even if some fallback alternative consumed the text.
    if (too_deep_ || pos_ != text_.size()) {
      return std::nullopt;
    }
    if (!tree) {
      return UserInputAst::empty_query();
    }
    rewrite_top_level(*tree);
    return tree;
  }

 private:
  // --- Characters ---------------------------------------------------------

  [[nodiscard]] bool at_end() const { return pos_ >= text_.size(); }
  [[nodiscard]] char peek() const { return at_end() ? '\0' : text_[pos_]; }

  bool eat(char c) {
    if (!at_end() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // `pos_` never exceeds the size, so `substr` is always in range.
  bool eat_str(std::string_view s) {
    if (text_.substr(pos_).starts_with(s)) {
      pos_ += s.size();
      return true;
    }
    return false;
  }

  void skip_blanks() {
    while (!at_end() && is_blank(text_[pos_])) {
      ++pos_;
    }
  }

  /// At least one blank.
  bool skip_blanks1() {
    const std::size_t start = pos_;
    skip_blanks();
    return pos_ > start;
  }

  // Returns the number of digits read, so callers test for at least one digit.
  std::size_t skip_digits() {
    const std::size_t start = pos_;
    while (!at_end() && is_digit(text_[pos_])) {
      ++pos_;
    }
    return pos_ - start;
  }

  // --- Nesting ------------------------------------------------------------

  /// Enters one level of nesting; false (and the whole parse fails) past the limit.
  bool enter() {
    // The check comes before the increment, so depth reaches at most `kMaxNestingDepth`.
    // `too_deep_` is sticky and makes every later `atom` fail.
    if (depth_ >= kMaxNestingDepth) {
      too_deep_ = true;
      return false;
    }
    ++depth_;
    return true;
  }
  void leave() { --depth_; }

  // --- Expressions --------------------------------------------------------

  /// blanks*, (chain | lone_item), blanks*. The first item is read once and
  /// serves both alternatives: a chain that finds no link falls back to the
  /// lone item without reading it again.
  std::optional<UserInputAst> expr() {
    const std::size_t start = pos_;
    skip_blanks();
    std::optional<Item> first = item();
    if (!first) {
      pos_ = start;
      return std::nullopt;
    }
    const std::size_t after_item = pos_;
    // The chain's entries, the first item's among them (without operator).
    std::vector<ExpressionEntry> entries;
    // Links are only tried after at least one blank. The first item moves into `entries` only once
    // a link succeeds; otherwise it stays intact for `lone_item`.
    if (skip_blanks1()) {
      while (auto link = chain_link()) {
        if (entries.empty()) {
          entries.push_back(ExpressionEntry{std::nullopt, first->first, std::move(first->second)});
        }
        entries.push_back(std::move(*link));
      }
    }
    std::optional<UserInputAst> result;
    if (!entries.empty()) {
      // The first entry carries no operator, so the aggregation records no error.
      auto [aggregated, errors] = aggregate_infallible_expressions(std::move(entries));
      // The first entry has no operator, so no error is expected here; any error still fails this
      // production.
      if (!errors.empty()) {
        pos_ = start;
        return std::nullopt;
      }
      result = std::move(aggregated);
    } else {
      // Rewinds the blanks that the failed link search read; the `skip_blanks` below reads them
      // again.
      pos_ = after_item;
      result = lone_item(std::move(*first));
    }
    skip_blanks();
    return result;
  }

  // A lone "+a" drops its Must and yields just `a`; a lone "-a" becomes a negated clause.
  static UserInputAst lone_item(Item item) {
    if (item.first == Occur::MustNot) {
      return negated(std::move(item.second));
    }
    return std::move(item.second);
  }

  /// [operator], blanks*, item, blanks*.
  std::optional<ExpressionEntry> chain_link() {
    const std::size_t start = pos_;
    std::optional<BinaryOperand> operand;
    // The operator needs a literal space after it. "AND\tb" reads no operator, and then `item`
    // rejects "AND" as a keyword, so the link fails.
    if (eat_str("AND ")) {
      operand = BinaryOperand::And;
    } else if (eat_str("OR ")) {
      operand = BinaryOperand::Or;
    }
    skip_blanks();
    std::optional<Item> next = item();
    if (!next) {
      // Restoring `start` also gives back the operator that was eaten.
      pos_ = start;
      return std::nullopt;
    }
    skip_blanks();
    return ExpressionEntry{operand, next->first, std::move(next->second)};
  }

  /// [sign], factor.
  std::optional<Item> item() {
    const std::size_t start = pos_;
    std::optional<Occur> occur;
    // The sign must touch its factor; no blank may come between.
    if (eat('-')) {
      occur = Occur::MustNot;
    } else if (eat('+')) {
      occur = Occur::Must;
    }
    std::optional<UserInputAst> tree = factor();
    if (!tree) {
      pos_ = start;
      return std::nullopt;
    }
    return Item(occur, std::move(*tree));
  }

  /// atom, ["^" decimal].
  std::optional<UserInputAst> factor() {
    std::optional<UserInputAst> tree = atom();
    if (!tree) {
      return std::nullopt;
    }
    const std::size_t before = pos_;
    if (eat('^')) {
      if (const auto factor = decimal()) {
        // A factor within epsilon of 1 adds no boost node, so "a^1.0" yields plain `a`.
        if (std::fabs(*factor - 1.0) > std::numeric_limits<double>::epsilon()) {
          return UserInputAst::boost(std::move(*tree), *factor);
        }
        return tree;
      }
      // "a^" or "a^x" leaves the caret unread for the caller.
      pos_ = before;
    }
    return tree;
  }

  /// digits, [".", digits].
  std::optional<double> decimal() {
    const std::size_t start = pos_;
    if (skip_digits() == 0) {
      return std::nullopt;
    }
    const std::size_t before_fraction = pos_;
    // "3." takes no fraction; the dot is left unread.
    if (!(eat('.') && skip_digits() > 0)) {
      pos_ = before_fraction;
    }
    return decimal_value(text_.substr(start, pos_ - start));
  }

  /// "(" expr ")" | "*" | "NOT" blanks+ atom | fielded | field_group.
  std::optional<UserInputAst> atom() {
    if (too_deep_) {
      return std::nullopt;
    }
    const std::size_t start = pos_;
    if (eat('(')) {
      if (!enter()) {
        return std::nullopt;
      }
      std::optional<UserInputAst> inner = expr();
      leave();
      // An unclosed "(a" rewinds, and the other alternatives are tried from the parenthesis.
      if (inner && eat(')')) {
        return inner;
      }
      // After a depth overflow, the fallbacks are skipped so the failure propagates.
      if (too_deep_) {
        return std::nullopt;
      }
      pos_ = start;
    }
    if (eat('*')) {
      return UserInputAst::leaf(UserInputLeaf(UserInputAll{}));
    }
    // "NOT" needs at least one blank after it, so "NOTE" falls through. The operand is an atom, so
    // a sign or a boost after NOT is not part of it.
    if (eat_str("NOT") && skip_blanks1()) {
      if (!enter()) {
        return std::nullopt;
      }
      std::optional<UserInputAst> inner = atom();
      leave();
      if (inner) {
        return negated(std::move(*inner));
      }
      if (too_deep_) {
        return std::nullopt;
      }
    }
    // Undoes a "NOT" eaten without the blanks it needs.
    pos_ = start;
    if (auto tree = fielded()) {
      return tree;
    }
    pos_ = start;
    if (auto tree = field_group()) {
      return tree;
    }
    pos_ = start;
    return std::nullopt;
  }

  // --- Fields -------------------------------------------------------------

  /// For every position, where a field name that continues from there stops:
  /// the first special character (other than an escaping backslash) reached
  /// by reading non-special characters, backslash-escaped specials and lone
  /// backslashes. Reading is deterministic from any position, so one pass from
  /// the end answers every later question in constant time: a run of words
  /// joined by tabs cannot make each of them rescan the rest.
  void compute_prefix_stops() {
    // Example `a\:b:c`: position 5 inherits n = 6; ':' at 4 stops at 4; 'b' at 3 inherits 4; ':'
    // at 2 stops at 2. The backslash at 1 escapes ':' and jumps to stop[3] = 4, and 'a' at 0
    // inherits 4. So a name read from 0 ends at the second ':' and unescapes to "a:b".
    const std::size_t n = text_.size();
    prefix_stop_.assign(n + 1, static_cast<std::uint32_t>(n));
    for (std::size_t i = n; i-- > 0;) {
      const char c = text_[i];
      if (c == '\\') {
        // When i + 1 < n, index i + 2 is at most n, inside the table. A backslash before a
        // non-special character continues like an ordinary one.
        prefix_stop_[i] = (i + 1 < n && is_special(text_[i + 1])) ? prefix_stop_[i + 2] : prefix_stop_[i + 1];
      } else if (is_special(c)) {
        prefix_stop_[i] = static_cast<std::uint32_t>(i);
      } else {
        prefix_stop_[i] = prefix_stop_[i + 1];
      }
    }
  }

  /// A field name and the ":" right after it; the name with each escaping
  /// backslash removed.
  std::optional<std::string> field_prefix() {
    const std::size_t n = text_.size();
    const std::size_t start = pos_;
    if (start >= n) {
      return std::nullopt;
    }
    std::size_t i = start;
    const char c = text_[i];
    // The first character is checked on its own. A name needs at least one character, and a
    // leading '-', which is not special, belongs to the sign instead; so "-title:a" has no field.
    if (c == '\\') {
      if (i + 1 < n && is_special(text_[i + 1])) {
        i += 2;
      } else {
        return std::nullopt;
      }
    } else if (is_special(c) || c == '-') {
      return std::nullopt;
    } else {
      i += 1;
    }
    const std::size_t stop = prefix_stop_[i];
    // No special character ahead, or one other than ':', means no field. In "title a:b" the stop
    // is the space, so there is none.
    if (stop >= n || text_[stop] != ':') {
      return std::nullopt;
    }
    std::string name;
    name.reserve(stop - start);
    for (std::size_t k = start; k < stop;) {
      // Only a backslash before a special character is removed; lone backslashes are kept in the
      // name.
      if (text_[k] == '\\' && k + 1 < stop && is_special(text_[k + 1])) {
        name.push_back(text_[k + 1]);
        k += 2;
      } else {
        name.push_back(text_[k]);
        k += 1;
      }
    }
    pos_ = stop + 1;
    return name;
  }

  /// [field_prefix], (comparison_range | bracket_range | in_set | exists_star | term_value).
  std::optional<UserInputAst> fielded() {
    const std::size_t start = pos_;
    std::optional<std::string> field = field_prefix();
    // Runs even without a field; the flag only enables the "field:*" existence test.
    std::optional<UserInputLeaf> leaf = fielded_value(field.has_value());
    if (!leaf) {
      pos_ = start;
      return std::nullopt;
    }
    // `set_field` is applied also when there is no field, so every leaf gets the same treatment.
    return UserInputAst::leaf(std::move(*leaf).set_field(std::move(field)));
  }

  std::optional<UserInputLeaf> fielded_value(bool has_field) {
    const std::size_t start = pos_;
    if (auto range = comparison_range()) {
      return UserInputLeaf(std::move(*range));
    }
    pos_ = start;
    if (auto range = bracket_range()) {
      return UserInputLeaf(std::move(*range));
    }
    pos_ = start;
    if (auto set = in_set()) {
      return UserInputLeaf(std::move(*set));
    }
    pos_ = start;
    // Blanks may follow the colon here and in ranges and sets, but a term value must follow the
    // colon directly.
    if (has_field) {
      skip_blanks();
      if (eat('*')) {
        return UserInputLeaf(UserInputExists{});
      }
      pos_ = start;
    }
    if (auto literal = term_value()) {
      return UserInputLeaf(std::move(*literal));
    }
    pos_ = start;
    return std::nullopt;
  }

  /// field_prefix, blanks*, "(", blanks*, [group_item (blanks+, group_item)*], ")".
  std::optional<UserInputAst> field_group() {
    // For example "title:(a -b)" gives a clause of `title:a` with no occurrence and `title:b` with
    // MustNot. "title:()" gives a clause without children.
    const std::size_t start = pos_;
    std::optional<std::string> field = field_prefix();
    if (!field) {
      return std::nullopt;
    }
    skip_blanks();
    if (!eat('(')) {
      pos_ = start;
      return std::nullopt;
    }
    skip_blanks();
    std::vector<Entry> children;
    const auto add = [&](std::pair<std::optional<Occur>, UserInputLiteral> group_item) {
      // Every element is given the group's field.
      group_item.second.field_name = *field;
      children.push_back(Entry{group_item.first, UserInputAst::leaf(UserInputLeaf(std::move(group_item.second)))});
    };
    if (auto first = group_item()) {
      add(std::move(*first));
      while (true) {
        const std::size_t before = pos_;
        if (!skip_blanks1()) {
          break;
        }
        auto next = group_item();
        if (!next) {
          pos_ = before;
          break;
        }
        add(std::move(*next));
      }
    }
    // A missing ')' fails the whole group and restores the start.
    if (!eat(')')) {
      pos_ = start;
      return std::nullopt;
    }
    return UserInputAst::clause(std::move(children));
  }

  /// [sign], term_value.
  std::optional<std::pair<std::optional<Occur>, UserInputLiteral>> group_item() {
    const std::size_t start = pos_;
    std::optional<Occur> occur;
    if (eat('-')) {
      occur = Occur::MustNot;
    } else if (eat('+')) {
      occur = Occur::Must;
    }
    auto literal = term_value();
    if (!literal) {
      pos_ = start;
      return std::nullopt;
    }
    return std::pair(occur, std::move(*literal));
  }

  // --- Ranges and sets ----------------------------------------------------

  /// blanks*, (">=" | "<=" | "<" | ">"), blanks*, bound_text.
  std::optional<UserInputRange> comparison_range() {
    skip_blanks();
    enum class Op { Ge, Le, Lt, Gt } op;
    // ">=" and "<=" are tried before '<' and '>', so ">=18" is not read as ">" followed by "=18".
    // "age:>=18" gives lower Inclusive("18") and upper Unbounded.
    if (eat_str(">=")) {
      op = Op::Ge;
    } else if (eat_str("<=")) {
      op = Op::Le;
    } else if (eat('<')) {
      op = Op::Lt;
    } else if (eat('>')) {
      op = Op::Gt;
    } else {
      return std::nullopt;
    }
    skip_blanks();
    std::optional<std::string> bound = bound_text();
    if (!bound) {
      return std::nullopt;
    }
    UserInputRange range{std::nullopt, UserInputBound::unbounded(), UserInputBound::unbounded()};
    switch (op) {
      case Op::Ge: range.lower = UserInputBound::inclusive(std::move(*bound)); break;
      case Op::Le: range.upper = UserInputBound::inclusive(std::move(*bound)); break;
      case Op::Lt: range.upper = UserInputBound::exclusive(std::move(*bound)); break;
      case Op::Gt: range.lower = UserInputBound::exclusive(std::move(*bound)); break;
    }
    return range;
  }

  /// ("{" | "["), blanks*, bound_text, blanks+, "TO", blanks+, bound_text, blanks*, ("}" | "]").
  std::optional<UserInputRange> bracket_range() {
    bool lower_inclusive;
    if (eat('{')) {
      lower_inclusive = false;
    } else if (eat('[')) {
      lower_inclusive = true;
    } else {
      return std::nullopt;
    }
    skip_blanks();
    std::optional<std::string> lower = bound_text();
    // "TO" needs blanks on both sides; "[1TO 5]" fails.
    if (!lower || !skip_blanks1() || !eat_str("TO") || !skip_blanks1()) {
      return std::nullopt;
    }
    std::optional<std::string> upper = bound_text();
    if (!upper) {
      return std::nullopt;
    }
    skip_blanks();
    bool upper_inclusive;
    if (eat('}')) {
      upper_inclusive = false;
    } else if (eat(']')) {
      upper_inclusive = true;
    } else {
      return std::nullopt;
    }
    const auto bound = [](std::string text, bool inclusive) {
      // A "*" bound is unbounded whatever its bracket, so "[* TO 5]" has an Unbounded lower end.
      if (text == "*") {
        return UserInputBound::unbounded();
      }
      return inclusive ? UserInputBound::inclusive(std::move(text)) : UserInputBound::exclusive(std::move(text));
    };
    return UserInputRange{std::nullopt, bound(std::move(*lower), lower_inclusive),
                          bound(std::move(*upper), upper_inclusive)};
  }

  /// minus_number | loose_word | "*".
  std::optional<std::string> bound_text() {
    // Numbers come first, so "-5" is read as a number.
    if (auto number = minus_number()) {
      return number;
    }
    if (auto word = loose_word()) {
      return word;
    }
    if (eat('*')) {
      return std::string("*");
    }
    return std::nullopt;
  }

  /// "-", digits, [".", digits].
  std::optional<std::string> minus_number() {
    const std::size_t start = pos_;
    // A number here needs a leading '-'; positive numbers are read as words.
    if (!eat('-') || skip_digits() == 0) {
      pos_ = start;
      return std::nullopt;
    }
    const std::size_t before_fraction = pos_;
    if (!(eat('.') && skip_digits() > 0)) {
      pos_ = before_fraction;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  /// A word of a range bound: no white space and none of `"()[]{}`, and not
  /// starting with a backquote.
  std::optional<std::string> loose_word() {
    const std::size_t start = pos_;
    // The backquote is excluded only for the first character.
    if (!word_char(std::string_view("\"()[]`{}"))) {
      return std::nullopt;
    }
    while (word_char(std::string_view("\"()[]{}"))) {
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  /// Moves past one character that is neither white space nor in `excluded`.
  bool word_char(std::string_view excluded) {
    if (at_end()) {
      return false;
    }
    const CharInfo info = char_at(text_, pos_);
    // Exclusion checks only one-byte characters, so multi-byte characters and stray bytes never
    // end a word.
    if (info.white_space || (info.len == 1 && excluded.find(text_[pos_]) != std::string_view::npos)) {
      return false;
    }
    pos_ += info.len;
    return true;
  }

  /// blanks*, "IN", blanks+, "[", blanks*, [value (blanks+, value)*], "]".
  std::optional<UserInputSet> in_set() {
    skip_blanks();
    // "IN" must be followed by blanks and then '[' directly. "id: IN [1 2 3]" gives elements "1",
    // "2" and "3".
    if (!eat_str("IN") || !skip_blanks1() || !eat('[')) {
      return std::nullopt;
    }
    skip_blanks();
    UserInputSet set;
    if (auto first = value()) {
      // Only the text is kept; the quote kind is dropped, so quoted elements lose their quotes.
      set.elements.push_back(std::move(first->second));
      while (true) {
        const std::size_t before = pos_;
        if (!skip_blanks1()) {
          break;
        }
        auto next = value();
        if (!next) {
          pos_ = before;
          break;
        }
        set.elements.push_back(std::move(next->second));
      }
    }
    // A missing ']' fails the set.
    if (!eat(']')) {
      return std::nullopt;
    }
    return set;
  }

  // --- Values -------------------------------------------------------------

  /// value, ["*" | "~" u32].
  std::optional<UserInputLiteral> term_value() {
    auto read = value();
    if (!read) {
      return std::nullopt;
    }
    UserInputLiteral literal{std::nullopt, std::move(read->second), read->first, 0, false};
    const std::size_t before = pos_;
    // The suffix must follow the value directly. `plain_word` does not stop at '*' or '~', so for
    // a plain word they are already part of it: "hello*" is the phrase "hello*" without prefix.
    // The suffix thus only follows numbers and quoted values, as in "\"a b\"~2", which gives slop
    // 2.
    if (eat('*')) {
      literal.prefix = true;
    } else if (eat('~')) {
      if (const auto slop = u32_number()) {
        literal.slop = *slop;
      } else {
        // A '~' without a fitting number is left unread.
        pos_ = before;
      }
    }
    return literal;
  }

  /// Digits whose value fits in 32 bits.
  std::optional<std::uint32_t> u32_number() {
    const std::size_t start = pos_;
    std::uint64_t value = 0;
    while (!at_end() && is_digit(text_[pos_])) {
      value = value * 10 + static_cast<std::uint64_t>(text_[pos_] - '0');
      ++pos_;
      // The check after each digit keeps the value below 2^32, so the next ×10+9 cannot overflow
      // 64 bits. Too many digits rewind to before them.
      if (value > std::numeric_limits<std::uint32_t>::max()) {
        pos_ = start;
        return std::nullopt;
      }
    }
    if (pos_ == start) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
  }

  /// minus_number | 'quoted' | "quoted" | plain_word.
  std::optional<std::pair<QuoteKind, std::string>> value() {
    // The order decides: "-5" is a number, and "'a'" is single-quoted.
    if (auto number = minus_number()) {
      return std::pair(QuoteKind::Unquoted, std::move(*number));
    }
    if (auto text = quoted('\'')) {
      return std::pair(QuoteKind::Single, std::move(*text));
    }
    if (auto text = quoted('"')) {
      return std::pair(QuoteKind::Double, std::move(*text));
    }
    if (auto word = plain_word()) {
      return std::pair(QuoteKind::Unquoted, std::move(*word));
    }
    return std::nullopt;
  }

  /// The text between two `quote` characters; a backslash keeps the next
  /// character and is dropped.
  std::optional<std::string> quoted(char quote) {
    const std::size_t start = pos_;
    if (!eat(quote)) {
      return std::nullopt;
    }
    std::string out;
    while (!at_end()) {
      const char c = text_[pos_];
      // A backslash keeps any next character, not only the quote. A backslash as the last byte is
      // taken literally.
      if (c == '\\' && pos_ + 1 < text_.size()) {
        out.push_back(text_[pos_ + 1]);
        pos_ += 2;
      } else if (c == quote) {
        ++pos_;
        return out;
      } else {
        out.push_back(c);
        ++pos_;
      }
    }
    // An unclosed quote fails and rewinds to before it.
    pos_ = start;
    return std::nullopt;
  }

  /// A word: no white space and none of `"():[]^{}`, not starting with "-" or
  /// a backquote, and not one of the keywords.
  std::optional<std::string> plain_word() {
    const std::size_t start = pos_;
    if (!word_char(std::string_view("\"()-:[]^`{}"))) {
      return std::nullopt;
    }
    while (word_char(std::string_view("\"():[]^{}"))) {
    }
    const std::string_view word = text_.substr(start, pos_ - start);
    // The keyword check is on the whole word, so "AND" is rejected and "ANDY" accepted.
    if (is_keyword(word)) {
      pos_ = start;
      return std::nullopt;
    }
    return std::string(word);
  }

  // --- Top level ----------------------------------------------------------

  /// A direct child of the top clause without an occurrence that is itself a
  /// clause of one child is replaced by that child.
  static void rewrite_top_level(UserInputAst& tree) {
    // Example "a NOT b": the top clause is [(none, a), (none, Clause[(MustNot, b)])]. It becomes
    // [(none, a), (MustNot, b)], the inner child bringing its own occurrence. Only direct children
    // are rewritten.
    auto* clause = tree.as_clause();
    if (clause == nullptr) {
      return;
    }
    for (Entry& child : clause->children) {
      if (child.occur) {
        continue;
      }
      auto* inner = child.ast.as_clause();
      if (inner != nullptr && inner->children.size() == 1) {
        // The entry is moved into a local first, because its source lives inside `child`, which
        // the assignment overwrites.
        Entry single = std::move(inner->children.front());
        child = std::move(single);
      }
    }
  }

  // The text is not owned, so it must outlive the parser.
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  // Holds n + 1 positions; index n maps to n, so lookups one past the last character are in range.
  std::vector<std::uint32_t> prefix_stop_;
};

}  // namespace

// Every failure, whether a syntax error, too much nesting or an over-long text, becomes the same
// `GrammarError`.
std::expected<UserInputAst, GrammarError> parse_to_ast(std::string_view text) {
  Parser parser(text);
  std::optional<UserInputAst> tree = parser.parse();
  if (!tree) {
    return std::unexpected(GrammarError{});
  }
  return std::move(*tree);
}

std::expected<UserInputAst, GrammarError> parse_query(std::string_view text) { return parse_to_ast(text); }

// Example "a AND b OR c": a (next And) opens group 0 as Must. b (And) joins it as Must. c (Or,
// last) opens group 1 as Should. Group 0 has two entries, so it becomes (Should, Clause[(Must, a),
// (Must, b)]) next to (Should, c).
std::pair<UserInputAst, std::vector<LenientErrorInternal>> aggregate_infallible_expressions(
    std::vector<ExpressionEntry> entries) {
  std::vector<LenientErrorInternal> errors;
  // Entries without a tree are dropped first, so the operator tests see only real neighbours.
  std::erase_if(entries, [](const ExpressionEntry& entry) { return !entry.ast.has_value(); });
  if (entries.empty()) {
    return {UserInputAst::empty_query(), std::move(errors)};
  }
  if (entries.front().operand) {
    // The entry is still processed below by its operator's rules.
    errors.push_back(LenientErrorInternal{0, "Found unexpeted boolean operator before term"});
  }

  // The groups, stored one after another: entries [starts[g], starts[g + 1]).
  std::vector<Entry> grouped;
  grouped.reserve(entries.size());
  std::vector<std::size_t> starts;
  const auto start_group = [&](Entry entry) {
    starts.push_back(grouped.size());
    grouped.push_back(std::move(entry));
  };
  const auto append_to_group = [&](Entry entry) {
    // Reached only when the first entry carries And; that entry then opens group 0.
    if (starts.empty()) {
      starts.push_back(0);
    }
    grouped.push_back(std::move(entry));
  };
  const auto negative_should = [](UserInputAst ast) { return Entry{Occur::Should, negated(std::move(ast))}; };

  const std::size_t last = entries.size() - 1;
  for (std::size_t i = 0; i < last; ++i) {
    ExpressionEntry& entry = entries[i];
    const std::optional<BinaryOperand> next = entries[i + 1].operand;
    UserInputAst ast = std::move(*entry.ast);
    if (!entry.operand) {
      // "-a OR b": a negated item before OR becomes Should of a negated clause, not a required
      // exclusion.
      if (entry.occur == Occur::MustNot && next == BinaryOperand::Or) {
        start_group(negative_should(std::move(ast)));
      } else {
        std::optional<Occur> occur = entry.occur;
        // An unsigned item takes the occurrence of the operator after it: And gives Must, Or gives
        // Should. With no operator after it, it stays none, so "a b" yields two children without
        // occurrence.
        if (!occur && next) {
          occur = *next == BinaryOperand::And ? Occur::Must : Occur::Should;
        }
        start_group(Entry{occur, std::move(ast)});
      }
    } else if (*entry.operand == BinaryOperand::And) {
      append_to_group(Entry{entry.occur.value_or(Occur::Must), std::move(ast)});
    } else if (entry.occur == Occur::MustNot && next != BinaryOperand::And) {
      start_group(negative_should(std::move(ast)));
    } else {
      // An unsigned OR item becomes Must when an AND follows, as the head of the next AND group.
      const Occur fallback = next == BinaryOperand::And ? Occur::Must : Occur::Should;
      start_group(Entry{entry.occur.value_or(fallback), std::move(ast)});
    }
  }

  // The last item has no following operator, so the same rules apply with "next" absent.
  ExpressionEntry& final_entry = entries[last];
  UserInputAst final_ast = std::move(*final_entry.ast);
  if (!final_entry.operand) {
    start_group(Entry{final_entry.occur, std::move(final_ast)});
  } else if (*final_entry.operand == BinaryOperand::And) {
    append_to_group(Entry{final_entry.occur.value_or(Occur::Must), std::move(final_ast)});
  } else if (final_entry.occur == Occur::MustNot) {
    start_group(negative_should(std::move(final_ast)));
  } else {
    start_group(Entry{final_entry.occur.value_or(Occur::Should), std::move(final_ast)});
  }
  // The closing sentinel gives every group g an end at `starts[g + 1]`.
  starts.push_back(grouped.size());

  const auto group_clause = [&](std::size_t g) {
    std::vector<Entry> group;
    group.reserve(starts[g + 1] - starts[g]);
    for (std::size_t k = starts[g]; k < starts[g + 1]; ++k) {
      group.push_back(std::move(grouped[k]));
    }
    return UserInputAst::clause(std::move(group));
  };
  const std::size_t group_count = starts.size() - 1;
  if (group_count == 1) {
    // A lone non-negated entry is returned bare, losing its occurrence. A lone MustNot entry stays
    // wrapped so the exclusion survives.
    if (grouped.size() == 1 && grouped.front().occur != Occur::MustNot) {
      return {std::move(grouped.front().ast), std::move(errors)};
    }
    return {UserInputAst::clause(std::move(grouped)), std::move(errors)};
  }
  std::vector<Entry> children;
  children.reserve(group_count);
  for (std::size_t g = 0; g < group_count; ++g) {
    // A one-entry group keeps its own occurrence; a larger group is wrapped as a Should clause.
    if (starts[g + 1] - starts[g] == 1) {
      children.push_back(std::move(grouped[starts[g]]));
    } else {
      children.push_back(Entry{Occur::Should, group_clause(g)});
    }
  }
  return {UserInputAst::clause(std::move(children)), std::move(errors)};
}

std::expected<UserInputAst, LenientErrorInternal> aggregate_binary_expressions(
    std::pair<std::optional<Occur>, UserInputAst> first, std::vector<ExpressionEntry> rest) {
  std::vector<ExpressionEntry> entries;
  entries.reserve(rest.size() + 1);
  // The first item goes in front without an operator, so it opens the first group.
  entries.push_back(ExpressionEntry{std::nullopt, first.first, std::move(first.second)});
  for (ExpressionEntry& entry : rest) {
    entries.push_back(std::move(entry));
  }
  auto [ast, errors] = aggregate_infallible_expressions(std::move(entries));
  if (!errors.empty()) {
    return std::unexpected(std::move(errors.front()));
  }
  return std::move(ast);
}

}  // namespace sarvik::query_grammar
