// Seeds of the note scanning target: each note of the example vault with a
// word of its own as the query and each flag, and small notes with the text
// the scans find hard (letters whose lower case has another length, line ends,
// touching highlights and tags, links across lines).

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "seeds.hpp"

namespace {

namespace fs = std::filesystem;

// flags, query length, query, note (see note_scan_fuzz.cpp).
std::string seed(std::uint8_t flags, const std::string& query, const std::string& note) {
  return std::string(1, static_cast<char>(flags)) + static_cast<char>(query.size()) + query + note;
}

// The first word of four ASCII letters or more, else "the".
std::string first_word(const std::string& note) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= note.size(); ++i) {
    const bool letter = i < note.size() && ((note[i] >= 'a' && note[i] <= 'z') || (note[i] >= 'A' && note[i] <= 'Z'));
    if (letter) continue;
    if (i - start >= 4) return note.substr(start, i - start);
    start = i + 1;
  }
  return "the";
}

void make(corvel::fuzz::SeedSink& sink) {
  std::vector<fs::path> notes;
  for (const auto& entry : fs::recursive_directory_iterator(CORVEL_EXAMPLES_VAULT)) {
    if (entry.is_regular_file() && entry.path().extension() == ".md") notes.push_back(entry.path());
  }
  std::sort(notes.begin(), notes.end());
  std::uint8_t flags = 0;
  for (const fs::path& path : notes) {
    std::ifstream in(path, std::ios::binary);
    const std::string note{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string name = fs::relative(path, CORVEL_EXAMPLES_VAULT).string();
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '/' || c == ' '; }, '_');
    sink.add("vault_" + name, seed(flags, first_word(note), note));
    flags = static_cast<std::uint8_t>((flags + 1) % 8);
  }

  sink.add("lower_case_lengths", seed(0, "hello", "\xC4\xB0stanbul hello\nGRO\xE1\xBA\x9E" "E hello \xCE\xA3\xCE\xA3\n"));
  sink.add("line_ends", seed(1, "x", "x\r\ny\rx\r\n\r\nx"));
  sink.add("overlapping", seed(2, "aa", "aaaa aa\naaa"));
  sink.add("whole_words", seed(3, "cat", "cat_food (cat) cats \xC3\xA9" "cat cat\xD9\xA3"));
  sink.add("empty_query", seed(4, "", "ab\n\nc"));
  sink.add("tags", seed(5, "work", "#a #b #c\nPlan #Work and #work. #x/y-z #-no"));
  sink.add("highlights", seed(6, "one", "==one== and == two ==\n====\n==a==b==\n==a\nb=="));
  sink.add("links", seed(7, "b", "[[Home]] [site](https://x.org) [a](b.md)\n[[multi\nline]] [t](\nu.md)"));
}

const corvel::fuzz::SeedRegistration kSeeds("note_scan", make);

}  // namespace
