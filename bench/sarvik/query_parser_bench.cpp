// Speed of the query parser from text to logical tree on the search server's
// schema (the grammar, field resolution and the "default" analyzer), beside
// the grammar alone on the same texts: typical queries (0), 10,000 terms (1),
// a field path of 10,000 dots (2). The counter "per_query" is seconds ("2u" is
// 2 microseconds).

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "sarvik/query/query_parser/query_parser.hpp"
#include "sarvik/query_grammar/query_grammar.hpp"

namespace {

using namespace sarvik;

QueryParser server_parser() {
  SchemaBuilder builder = Schema::builder();
  builder.add_field(FieldEntry::new_text("path", FULL_TEXT | STORE_VALUE));
  const Field content = builder.add_field(FieldEntry::new_text("content", FULL_TEXT | STORE_VALUE));
  builder.add_field(FieldEntry::new_text("tags", FULL_TEXT | STORE_VALUE));
  return QueryParser(std::move(builder).build(), {content}, TokenizerManager::make_default());
}

std::vector<std::string> queries(int kind) {
  if (kind == 0) {
    return {"hello", "hello world", "\"meeting notes\"", "\"project summary\"~2",
            "path:search AND (index OR -draft)", "+markdown -todo tags:work", "content:[a TO m] tags:IN [work home]",
            "important^2 meeting 'weekly sync'*"};
  }
  std::string text;
  if (kind == 1) {  // 10,000 terms
    for (int i = 0; i < 10'000; ++i) {
      text += "word";
      text += std::to_string(i % 100);
      text.push_back(' ');
    }
  } else {  // a field path of 10,000 dots
    for (int i = 0; i < 10'000; ++i) text += "a.";
    text += "a:x";
  }
  return {text};
}

void per_query(benchmark::State& state, std::size_t count) {
  state.counters["per_query"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LogicalTree(benchmark::State& state) {
  const QueryParser parser = server_parser();
  const auto texts = queries(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const auto& text : texts) {
      auto ast = parser.parse_logical_ast(text);
      benchmark::DoNotOptimize(ast);
    }
  }
  per_query(state, texts.size());
}
BENCHMARK(BM_LogicalTree)->Arg(0)->Arg(1)->Arg(2);

void BM_GrammarOnly(benchmark::State& state) {
  const auto texts = queries(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const auto& text : texts) {
      auto tree = query_grammar::parse_query(text);
      benchmark::DoNotOptimize(tree);
    }
  }
  per_query(state, texts.size());
}
BENCHMARK(BM_GrammarOnly)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
