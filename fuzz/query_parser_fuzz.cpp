// Fuzz target: the query language, from text to the user-input tree, the
// logical tree over a schema with a field of every type, and the query
// building, on any bytes. Nothing may crash, hang or recurse without bound;
// run with -timeout to catch a parse that is not linear in the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sarvik/query/query_parser/query_parser.hpp"
#include "sarvik/query_grammar/query_grammar.hpp"

namespace {

using namespace sarvik;

/// Counts the nodes it is asked to build.
class CountingFactory final : public QueryFactory<std::size_t> {
 public:
  std::size_t empty_query() override { return 1; }
  std::size_t all_query() override { return 1; }
  std::size_t boolean_query(std::vector<std::pair<Occur, std::size_t>> clauses) override {
    std::size_t total = 1;
    for (const auto& clause : clauses) total += clause.second;
    return total;
  }
  std::size_t term_query(Term, IndexRecordOption) override { return 1; }
  std::size_t fuzzy_term_query(Term, std::uint8_t, bool, bool) override { return 1; }
  std::size_t phrase_query(std::vector<std::pair<std::size_t, Term>> terms, std::uint32_t) override {
    if (terms.size() < 2) std::abort();  // the parser never builds a shorter phrase
    return 1;
  }
  std::size_t phrase_prefix_query(std::vector<std::pair<std::size_t, Term>> terms) override {
    if (terms.size() < 2) std::abort();
    return 1;
  }
  std::size_t range_query(std::string, Type, Bound<std::vector<std::uint8_t>>,
                          Bound<std::vector<std::uint8_t>>) override {
    return 1;
  }
  std::size_t term_set_query(std::vector<Term>) override { return 1; }
  std::size_t boost_query(std::size_t query, float) override { return query + 1; }
};

const QueryParser& parser() {
  static const QueryParser instance = [] {
    SchemaBuilder builder = Schema::builder();
    builder.add_field(FieldEntry::new_text("path", FULL_TEXT | STORE_VALUE));
    const Field content = builder.add_field(FieldEntry::new_text("content", FULL_TEXT | STORE_VALUE));
    builder.add_field(FieldEntry::new_text("tags", FULL_TEXT | STORE_VALUE));
    builder.add_field(FieldEntry("count", FieldType::u64(NumericOptions{.indexed = true})));
    builder.add_field(FieldEntry("delta", FieldType::i64(NumericOptions{.indexed = true})));
    builder.add_field(FieldEntry("ratio", FieldType::f64(NumericOptions{.indexed = true})));
    builder.add_field(FieldEntry("flag", FieldType::boolean(NumericOptions{.indexed = true})));
    builder.add_field(FieldEntry("created", FieldType::date(DateOptions{.indexed = true})));
    builder.add_field(FieldEntry("cat", FieldType::facet(FacetOptions{})));
    builder.add_field(FieldEntry("data", FieldType::bytes(BytesOptions{.indexed = true})));
    builder.add_field(FieldEntry("addr", FieldType::ip_addr(IpAddrOptions{.indexed = true})));
    JsonObjectOptions json;
    json.indexing = TextFieldIndexing{IndexRecordOption::WithFreqsAndPositions, true, "default"};
    const Field attrs = builder.add_field(FieldEntry("attrs", FieldType::json_object(json)));
    return QueryParser(std::move(builder).build(), {content, attrs}, TokenizerManager::make_default());
  }();
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto tree = query_grammar::parse_query(text);
  if (tree) {
    (void)tree->debug_text();
  }

  CountingFactory factory;
  const auto query = parser().parse_query(text, factory);
  if (query) {
    if (!tree) std::abort();  // the parser accepts only what the grammar accepts
  } else {
    const QueryParserError& error = query.error();
    if ((error.kind() == QueryParserError::Kind::Syntax) == tree.has_value()) std::abort();
    (void)error.to_string();
  }
  return 0;
}
