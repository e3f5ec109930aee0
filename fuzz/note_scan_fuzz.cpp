// Fuzz target: a note's text through everything lorvex scans it with. The
// input is a flags byte, a query length byte, that many bytes of query, and
// the note's text; text that is not UTF-8 is made UTF-8 first (notes that are
// not UTF-8 are never read, and the query comes from a JSON string).
//   flags: 1 match_all, 2 include_external, 4 the query is also the
//          find_links target (the rescan runs with all four combinations of
//          case_sensitive and whole_word whatever the flags say).
// Run over it: the literal rescan of search_content with every combination of
// case_sensitive and whole_word, and its result text; the per-note scanning
// of search_by_tag, extract_highlights, find_links and find_orphaned_notes;
// and the analyzer the index and the query parser use, over the note and the
// query. Checked: every match's line and column point at the query in the
// searched line, whole-word matches are among the plain ones, the result text
// is the pretty JSON of what it holds, and what the scans and the analyzer
// report lies inside the note.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/json.hpp"
#include "corvel/text.hpp"
#include "corvel/utf8.hpp"
#include "fuzz_input.hpp"
#include "sarvik/tokenizer/tokenizer_manager.hpp"
#include "search-server/src/match_finder.hpp"
#include "search-server/src/scan_tools.hpp"
#include "search-server/src/search_server.hpp"
#include "search-server/src/tags.hpp"
#include "search-server/src/text.hpp"

namespace {

using corvel::json::Value;

void require(bool condition) {
  if (!condition) std::abort();
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string utf8(std::string_view bytes) {
  return corvel::is_valid_utf8(bytes) ? std::string(bytes) : corvel::to_lossy_utf8(bytes);
}

// The note's lines as the rescan numbers them.
std::vector<std::string_view> lines_of(std::string_view content) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < content.size();) {
    std::size_t end = content.find('\n', start);
    std::string_view line = content.substr(start, end == std::string_view::npos ? end : end - start);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end == std::string_view::npos ? content.size() : end + 1;
  }
  return lines;
}

void check_rescan(const std::string& note, const std::string& query) {
  const std::vector<std::string_view> lines = lines_of(note);
  for (const bool case_sensitive : {false, true}) {
    const std::string searched_query = case_sensitive ? query : lorvex::text::to_lower(query);
    std::vector<lorvex::ContentMatch> plain;
    for (const bool whole_word : {false, true}) {
      const std::vector<lorvex::ContentMatch> matches =
          lorvex::find_matches_in_content(note, query, case_sensitive, whole_word);
      for (std::size_t i = 0; i < matches.size(); ++i) {
        const lorvex::ContentMatch& m = matches[i];
        require(m.line >= 1 && m.line <= lines.size());
        if (i > 0) {
          const lorvex::ContentMatch& before = matches[i - 1];
          require(before.line < m.line || (before.line == m.line && before.column < m.column));
        }
        const std::string_view line = lines[m.line - 1];
        const std::string searched = case_sensitive ? std::string(line) : lorvex::text::to_lower(line);
        require(m.column >= 1 && m.column - 1 <= searched.size());
        require(searched.compare(m.column - 1, searched_query.size(), searched_query) == 0);
        require(m.context == corvel::trim_whitespace(line));
        if (whole_word) {
          bool found = false;
          for (const lorvex::ContentMatch& p : plain) found = found || p == m;
          require(found);
        }
      }
      if (!whole_word) plain = matches;

      // The result text of search_content for a hit holding the note, when it
      // stays small: an empty or one-letter query repeats a long line once per
      // character, and reading that back would only slow the fuzzer down.
      std::size_t context_bytes = 0;
      for (const lorvex::ContentMatch& m : matches) context_bytes += m.context.size();
      if (context_bytes > 16 * 1024) continue;
      const std::string text = lorvex::write_content_search_result(
          {lorvex::IndexHit{"note.md", note}}, lorvex::SearchContentArgs{query, case_sensitive, whole_word, 1});
      auto parsed = corvel::json::parse(text);
      require(parsed.has_value());
      require(corvel::json::write_pretty(*parsed) == text);
      require(parsed->size() == (matches.empty() ? 0U : 1U));
      if (!matches.empty()) require((*parsed)[0]["totalMatches"] == matches.size());
    }
  }
}

void check_scans(const std::string& note, const std::string& query, std::uint8_t flags) {
  for (const std::string& tag : lorvex::extract_tags(note)) {
    require(!tag.empty() && contains(note, "#" + tag));
  }
  const bool match_all = (flags & 1) != 0;
  const std::set<std::string> requested = lorvex::requested_tags({{query}, match_all});
  if (auto item = lorvex::tag_search_item("note.md", note, requested, match_all)) {
    for (const Value& tag : (*item)["tags"]) require(contains(note, "#" + tag.get<std::string>()));
  }

  for (const std::string& highlight : lorvex::note_highlights(note)) {
    require(!highlight.empty() && corvel::trim_whitespace(highlight) == highlight && contains(note, highlight));
  }

  lorvex::FindLinksArgs links_args;
  links_args.include_external = (flags & 2) != 0;
  if ((flags & 4) != 0) links_args.target = query;
  for (const Value& link : lorvex::note_links(note, links_args)) {
    require(contains(note, link["target"].get<std::string>()) && contains(note, link["text"].get<std::string>()));
  }
  std::set<std::string> targets;
  lorvex::collect_link_targets(note, targets);
  for (const std::string& target : targets) {
    require(contains(note, target) || (target.ends_with(".md") && contains(note, target.substr(0, target.size() - 3))));
  }
}

void check_analyzer(sarvik::TextAnalyzer& analyzer, std::string_view text) {
  auto stream = analyzer.token_stream(text);
  bool first = true;
  std::uint64_t position = 0;
  while (const sarvik::Token* token = stream->next()) {
    require(token->offset_from <= token->offset_to && token->offset_to <= text.size());
    require(first || token->position > position);
    first = false;
    position = token->position;
    require(!token->text.empty() && corvel::is_valid_utf8(token->text));
    const std::string_view source = text.substr(token->offset_from, token->offset_to - token->offset_from);
    require(source.size() < sarvik::kDefaultRemoveTokenLength);
    bool ascii = true;
    for (const char c : source) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) require(token->text == lorvex::text::to_lower(source));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = corvel::fuzz::as_text(data, size);
  if (input.size() < 2) return 0;
  const auto flags = static_cast<std::uint8_t>(input[0]);
  const std::size_t query_size = std::min<std::size_t>(static_cast<std::uint8_t>(input[1]), input.size() - 2);
  const std::string query = utf8(input.substr(2, query_size));
  const std::string note = utf8(input.substr(2 + query_size));

  check_rescan(note, query);
  check_scans(note, query, flags);
  static sarvik::TextAnalyzer analyzer = sarvik::default_analyzer();
  check_analyzer(analyzer, note);
  check_analyzer(analyzer, query);
  return 0;
}
