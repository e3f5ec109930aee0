/*
 * Runs the four rescanning tools: each tool function walks the vault with NoteWalk, passes each
 * readable note's text to a per-note helper, and collects that helper's output into one JSON Value
 * in walk order. The helpers keep no state between notes and read only the text they are given.
 * The regular expressions are function-local statics, compiled on first use and reused by every
 * later call.
 */
#include "scan_tools.hpp"

#include <set>
#include <vector>

#include <re2/re2.h>

#include "corvel/text.hpp"
#include "note_walk.hpp"
#include "regex_matches.hpp"
#include "tags.hpp"
#include "text.hpp"

namespace lorvex {
namespace {

using corvel::json::Value;

// "[[", text without "]", "]]"; the class matches line breaks too.
const RE2& wiki_link_pattern() {
  // Group 1 is the whole inside and serves as both target and text, so "[[a|b]]" yields the target
  // "a|b".
  static const RE2 pattern(R"(\[\[([^\]]+)\]\])");
  return pattern;
}

// "[", text without "]", "](", target without ")", ")".
const RE2& markdown_link_pattern() {
  // Group 1 is the link text and group 2 the target; a target containing ")" ends at its first
  // ")".
  static const RE2 pattern(R"(\[([^\]]+)\]\(([^)]+)\))");
  return pattern;
}

// "==", as little as possible on one line, "==".
const RE2& highlight_pattern() {
  // The lazy group takes the shortest inside, so "==a== and ==b==" gives "a" and "b" rather than
  // one span; by RE2's default "." does not cross a line break.
  static const RE2 pattern("==(.*?)==");
  return pattern;
}

bool is_external(std::string_view target) {
  return target.starts_with("http://") || target.starts_with("https://");
}

// Calls `on_note` with each readable note of the walk and its text.
template <class OnNote>
void for_each_readable_note(const std::string& vault_path, OnNote&& on_note) {
  NoteWalk walk(vault_path);
  while (std::optional<Note> note = walk.next()) {
    std::optional<std::string> content = read_note(*note);
    // Unopenable or non-UTF-8 notes are dropped here, so no tool built on this helper reports
    // them.
    if (!content) continue;
    on_note(*note, *content);
  }
}

}  // namespace

std::optional<std::string> highlight_text(std::string_view inner) {
  // Example: "== a ==" gives the inner " a ", returned as "a"; "==  ==" gives nothing.
  const std::string_view trimmed = corvel::trim_whitespace(inner);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::set<std::string> requested_tags(const SearchByTagArgs& args) {
  std::set<std::string> requested;
  // Lower-casing before inserting collapses "Foo" and "foo" into one request.
  for (const std::string& tag : args.tags) requested.insert(text::to_lower(tag));
  return requested;
}

std::optional<Value> tag_search_item(const std::string& relative_path, std::string_view content,
                                     const std::set<std::string>& requested, bool match_all) {
  const std::vector<std::string> tags = extract_tags(content);
  std::set<std::string> lowered;
  for (const std::string& tag : tags) lowered.insert(text::to_lower(tag));

  bool matches = false;
  // With match_all, an empty request set matches every note, with empty matchedTags; without it,
  // an empty set matches none.
  if (match_all) {
    matches = true;
    for (const std::string& wanted : requested) {
      if (!lowered.contains(wanted)) {
        matches = false;
        break;
      }
    }
  } else {
    for (const std::string& wanted : requested) {
      if (lowered.contains(wanted)) {
        matches = true;
        break;
      }
    }
  }
  if (!matches) return std::nullopt;

  // Built from the lowered set, so matchedTags is distinct, lower case and ascending, while "tags"
  // keeps the case extract_tags found.
  Value matched = Value::array();
  for (const std::string& tag : lowered) {
    if (requested.contains(tag)) matched.push_back(tag);
  }
  return Value{{"file", relative_path}, {"tags", tags}, {"matchedTags", matched}};
}

Value search_by_tag(const std::string& vault_path, const SearchByTagArgs& args) {
  const std::set<std::string> requested = requested_tags(args);
  Value result = Value::array();
  for_each_readable_note(vault_path, [&](const Note& note, const std::string& content) {
    if (auto item = tag_search_item(note.relative_path, content, requested, args.match_all)) {
      result.push_back(std::move(*item));
    }
  });
  return result;
}

std::vector<std::string> note_highlights(std::string_view content) {
  std::vector<std::string> highlights;
  for_each_match(highlight_pattern(), content, [&](std::span<const std::string_view> groups) {
    if (std::optional<std::string> highlight = highlight_text(groups[1])) highlights.push_back(std::move(*highlight));
  });
  return highlights;
}

Value extract_highlights(const std::string& vault_path, const ExtractHighlightsArgs& args) {
  Value result = args.group_by_file ? Value::object() : Value::array();
  for_each_readable_note(vault_path, [&](const Note& note, const std::string& content) {
    std::vector<std::string> highlights = note_highlights(content);
    if (args.group_by_file) {
      if (!highlights.empty()) result[note.relative_path] = std::move(highlights);
      return;
    }
    for (std::string& highlight : highlights) {
      result.push_back(Value{{"file", note.relative_path}, {"highlight", std::move(highlight)}});
    }
  });
  return result;
}

Value note_links(std::string_view content, const FindLinksArgs& args) {
  const auto wanted = [&](std::string_view text) {
    // A case-sensitive substring test; with no target, every text is wanted.
    return !args.target || text.find(*args.target) != std::string_view::npos;
  };
  Value links = Value::array();
  for_each_match(wiki_link_pattern(), content, [&](std::span<const std::string_view> groups) {
    // Wiki links are never treated as external, so include_external does not affect them.
    if (!wanted(groups[1])) return;
    links.push_back(Value{{"type", "wiki"}, {"target", groups[1]}, {"text", groups[1]}});
  });
  for_each_match(markdown_link_pattern(), content, [&](std::span<const std::string_view> groups) {
    const std::string_view link_text = groups[1];
    const std::string_view target = groups[2];
    const bool external = is_external(target);
    if (external && !args.include_external) return;
    // With a target, a markdown link stays when either its target or its text contains it.
    if (args.target && !wanted(target) && !wanted(link_text)) return;
    links.push_back(Value{{"type", external ? "external" : "internal"}, {"target", target}, {"text", link_text}});
  });
  return links;
}

Value find_links(const std::string& vault_path, const FindLinksArgs& args) {
  Value result = Value::array();
  for_each_readable_note(vault_path, [&](const Note& note, const std::string& content) {
    Value links = note_links(content, args);
    if (!links.empty()) result.push_back(Value{{"file", note.relative_path}, {"links", std::move(links)}});
  });
  return result;
}

void collect_link_targets(std::string_view content, std::set<std::string>& targets) {
  for_each_match(wiki_link_pattern(), content, [&](std::span<const std::string_view> groups) {
    std::string target(groups[1]);
    // A wiki target gets ".md" unless it already ends so, so "[[dir/Note]]" becomes "dir/Note.md"
    // and counts only if it equals a relative path exactly; "[[Note#h]]" becomes "Note#h.md".
    if (!target.ends_with(".md")) target += ".md";
    targets.insert(std::move(target));
  });
  for_each_match(markdown_link_pattern(), content, [&](std::span<const std::string_view> groups) {
    const std::string_view target = groups[2];
    // Markdown targets are taken only when internal and already ending in ".md", as written, with
    // no resolution against the linking note's directory.
    if (!is_external(target) && target.ends_with(".md")) targets.emplace(target);
  });
}

Value find_orphaned_notes(const std::string& vault_path, const FindOrphanedNotesArgs& args) {
  const auto considered = [&](std::string_view relative) {
    // Prefixes are plain string prefixes: "notes" also admits "notes2/a.md", and a present but
    // empty list admits nothing.
    if (!args.include_directories) return true;
    for (const std::string& prefix : *args.include_directories) {
      if (relative.starts_with(prefix)) return true;
    }
    return false;
  };

  // Notes in walk order of their first appearance, and the same as a set.
  std::vector<std::string> notes;
  std::set<std::string> note_set;
  std::set<std::string> targets;

  NoteWalk walk(vault_path);
  while (std::optional<Note> note = walk.next()) {
    if (!considered(note->relative_path)) continue;
    // The set keeps a relative path from being listed twice should the walk yield it again.
    if (note_set.insert(note->relative_path).second) notes.push_back(note->relative_path);
    std::optional<std::string> content = read_note(*note);
    if (!content) continue;  // counted, not scanned
    collect_link_targets(*content, targets);
  }

  Value orphaned = Value::array();
  for (const std::string& note : notes) {
    if (!targets.contains(note)) orphaned.push_back(note);
  }
  // linkedFiles counts every distinct target collected from the considered notes, whether or not a
  // note with that path exists, so it can exceed totalFiles.
  return Value{{"totalFiles", note_set.size()},
               {"linkedFiles", targets.size()},
               {"orphanedFiles", std::move(orphaned)}};
}

}  // namespace lorvex
