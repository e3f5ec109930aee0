/*
 * Builds the weight of a fuzzy term query. The term's value must be a string, or a JSON value
 * whose path type is string; it is decoded to code points and compiled into a whole-term or prefix
 * DFA. The DFA, the field and, for JSON, a path prefix go to an automaton weight. Builders are
 * created lazily, one per distance and transposition setting, and are shared across threads.
 */
#include "sarvik/query/fuzzy/fuzzy_query.hpp"

#include <array>
#include <mutex>

#include "sarvik/common/panic.hpp"
#include "sarvik/query/fuzzy/automaton_weight.hpp"

namespace sarvik {

namespace {

// Distances the builders exist for: 0, 1 and 2.
constexpr std::uint8_t kMaxDistanceExclusive = 3;

[[nodiscard]] std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

const levenshtein::LevenshteinBuilder& levenshtein_builder(std::uint8_t distance, bool transposition_cost_one) {
  struct Cell {
    std::once_flag once;
    std::unique_ptr<levenshtein::LevenshteinBuilder> builder;
  };
  // Never destroyed: a search on another thread may still use a builder at exit.
  static auto& cells = *new std::array<Cell, kMaxDistanceExclusive * 2>;
  // Checked before indexing, since distance 3 would index past the six cells.
  common::check(distance < kMaxDistanceExclusive, "distance < 3");
  // Two cells per distance: distance 2 with transposition cost one uses cell 5.
  Cell& cell = cells[distance * 2u + (transposition_cost_one ? 1u : 0u)];
  // `call_once` builds each builder once even when threads race; later calls return that same
  // object.
  std::call_once(cell.once, [&] {
    cell.builder = std::make_unique<levenshtein::LevenshteinBuilder>(distance, transposition_cost_one);
  });
  return *cell.builder;
}

std::string FuzzyTermQuery::debug_string() const {
  return "FuzzyTermQuery { term: " + term_.debug_text().value_or("") + ", distance: " + std::to_string(distance_) +
         ", transposition_cost_one: " + (transposition_cost_one_ ? "true" : "false") +
         ", prefix: " + (prefix_ ? "true" : "false") + " }";
}

Result<WeightPtr> FuzzyTermQuery::weight(const ScoringMode& mode) const {
  (void)mode;
  // An out-of-range distance returns an error here instead of reaching the check in
  // `levenshtein_builder`.
  if (distance_ >= kMaxDistanceExclusive) {
    return std::unexpected(SarvikError::invalid_argument("Levenshtein distance of " + std::to_string(distance_) +
                                                         " is not allowed. Choose a value less than " +
                                                         std::to_string(kMaxDistanceExclusive)));
  }
  const auto& builder = levenshtein_builder(distance_, transposition_cost_one_);
  const auto value = term_.serialized_value_bytes();
  std::optional<std::u32string> text;
  std::optional<std::vector<std::uint8_t>> json_path_prefix;
  // The type code is read from byte 4 of the serialized term; a code with no matching type fails
  // the check rather than returning an error.
  const std::optional<Type> type = type_from_code(term_.serialized_term()[4]);
  common::check(type.has_value(), "The term has an invalid type code");
  if (*type == Type::Str) {
    text = levenshtein::decode_utf8(as_chars(value));
    if (!text) return std::unexpected(SarvikError::invalid_argument("The fuzzy term query requires a string term."));
  } else if (*type == Type::Json) {
    const std::optional<Type> json_type = term_.value().json_path_type();
    if (json_type && *json_type != Type::Str) {
      return std::unexpected(SarvikError::invalid_argument(
          "The fuzzy term query requires a string path type for a json term. Found " +
          std::string(type_name(*json_type))));
    }
    text = levenshtein::decode_utf8(as_chars(value));
    if (!text) {
      return std::unexpected(
          SarvikError::invalid_argument("Failed to convert json term value bytes to utf8 string."));
    }
    // The path prefix runs up to and including the first zero byte; with no zero byte there is no
    // prefix.
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == 0) {
        json_path_prefix.emplace(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(i + 1));
        break;
      }
    }
  } else {
    return std::unexpected(SarvikError::invalid_argument("The fuzzy term query requires a string term."));
  }
  // The prefix DFA is chosen when `prefix_` is set; the DFA is held as a shared const object.
  auto dfa = std::make_shared<const DfaWrapper>(prefix_ ? builder.build_prefix_dfa(*text) : builder.build_dfa(*text));
  return std::make_unique<AutomatonWeight<DfaWrapper>>(term_.field(), std::move(dfa), std::move(json_path_prefix));
}

}  // namespace sarvik
