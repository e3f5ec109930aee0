/*
 * Builds a full-text index of a vault's notes in a fresh temporary folder and runs queries against
 * it. build_search_index makes the folder and hands it to build_in. build_in defines three stored
 * text fields, creates the index, opens a reader, lets index_notes add each note with its
 * space-joined tags and commit once, then reloads the reader; if any step fails, the folder is
 * removed. search_index parses a query against the content field, ranks the top hits and reads
 * back each hit's stored path and content.
 */
#include "index_slot.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <stdlib.h>

#include "corvel/os_error.hpp"
#include "note_walk.hpp"
#include "sarvik/collector/top_docs.hpp"
#include "sarvik/indexer/index_writer.hpp"
#include "sarvik/query/search_query_factory.hpp"
#include "sarvik/query/query_parser/query_parser.hpp"
#include "sarvik/schema/text_options.hpp"
#include "tags.hpp"

namespace lorvex {

namespace {

// The index writer's memory budget.
constexpr std::size_t kWriterMemoryBudget = 50'000'000;

// A fresh, empty folder named ".tmp" and six random characters in the
// system's temporary location; the error names the path it tried.
std::expected<std::filesystem::path, std::string> make_index_directory() {
  // TMPDIR when set, as given (a missing folder fails below), else "/tmp".
  const char* tmpdir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  const std::filesystem::path base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  std::string pattern = (base / ".tmpXXXXXX").string();
  // mkdtemp replaces the six X characters in place in pattern's buffer and creates the folder, so
  // on success pattern holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    // errno is copied at once, before the string building below can change it.
    const int code = errno;
    return std::unexpected(corvel::os_error_text(code) + " at path \"" + pattern + "\"");
  }
  return std::filesystem::path(pattern);
}

// Adds every readable UTF-8 note of the vault to `index` and commits once.
// The writer, its indexing workers and its segment updater are gone when
// this returns.
sarvik::Result<void> index_notes(const sarvik::Index& index, const std::string& vault_path, sarvik::Field path,
                                 sarvik::Field content, sarvik::Field tags) {
  // The writer is created before the walk starts, so a writer failure returns before any note is
  // read.
  auto writer = index.writer(kWriterMemoryBudget);
  if (!writer) return std::unexpected(std::move(writer.error()));
  NoteWalk walk(vault_path);
  while (std::optional<Note> note = walk.next()) {
    std::optional<std::string> text = read_note(*note);
    // A note that cannot be read is skipped without failing the build.
    if (!text) continue;
    std::string joined_tags;
    // Tags are joined with single spaces, for example tags a and b give "a b". A note without tags
    // still gets an empty tags value.
    for (const std::string& tag : extract_tags(*text)) {
      if (!joined_tags.empty()) joined_tags += ' ';
      joined_tags += tag;
    }
    sarvik::SarvikDocument document;
    document.push_value(path, sarvik::OwnedValue::from(note->relative_path));
    document.push_value(content, sarvik::OwnedValue::from(std::move(*text)));
    document.push_value(tags, sarvik::OwnedValue::from(std::move(joined_tags)));
    // The first failed add stops the build, and nothing is committed.
    if (auto added = writer->add_document(std::move(document)); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  if (auto committed = writer->commit(); !committed) return std::unexpected(std::move(committed.error()));
  return {};
}

std::expected<SearchIndex, std::string> build_in(const std::filesystem::path& directory,
                                                  const std::string& vault_path) {
  // Every field is both tokenized for full text and stored, so search_index can return the path
  // and content verbatim.
  const sarvik::TextOptions options = sarvik::FULL_TEXT | sarvik::STORE_VALUE;
  sarvik::SchemaBuilder builder;
  const sarvik::Field path = builder.add_field(sarvik::FieldEntry::new_text("path", options));
  const sarvik::Field content = builder.add_field(sarvik::FieldEntry::new_text("content", options));
  const sarvik::Field tags = builder.add_field(sarvik::FieldEntry::new_text("tags", options));
  sarvik::Schema schema = std::move(builder).build();

  auto index = sarvik::Index::create_in_dir(directory, schema);
  if (!index) return std::unexpected(index.error().to_string());
  // Opened on the empty index, before any note is added.
  auto reader = sarvik::index_reader(*index);
  if (!reader) return std::unexpected(reader.error().to_string());
  if (auto committed = index_notes(*index, vault_path, path, content, tags); !committed) {
    return std::unexpected(committed.error().to_string());
  }
  // The meta-file watch would publish the commit only at its next poll; one
  // reload now lets the very first search see every note.
  if (auto reloaded = reader->reload(); !reloaded) return std::unexpected(reloaded.error().to_string());
  // The field handles are kept, so searches need no lookup of field names.
  return SearchIndex{std::move(*index), std::move(*reader), std::move(schema), path, content, tags};
}

}  // namespace

// The folder is created first; everything after it runs inside it.
std::expected<SearchIndex, std::string> build_search_index(const std::string& vault_path) {
  auto directory = make_index_directory();
  if (!directory) return std::unexpected(std::move(directory.error()));
  auto built = build_in(*directory, vault_path);
  if (!built) {
    // Cleanup errors are ignored so that the build's own error message is the one returned.
    std::error_code ignored;
    std::filesystem::remove_all(*directory, ignored);
  }
  return built;
}

std::expected<std::vector<IndexHit>, std::string> search_index(SearchIndex& index, std::string_view query_text,
                                                               std::uint64_t limit) {
  // One searcher serves both the ranking and every fetch_document below.
  std::shared_ptr<const sarvik::Searcher> searcher = index.reader.searcher();
  // Only content is a default field, so unqualified query terms match note text and not paths or
  // tags.
  const sarvik::QueryParser parser = sarvik::QueryParser::for_index(index.index, {index.content_field});
  sarvik::SearchQueryFactory factory;
  auto query = parser.parse_query(query_text, factory);
  if (!query) return std::unexpected(query.error().to_string());

  // The limit is cast to size_t, and any rejection from with_limit is returned as the error text.
  auto top_docs = sarvik::TopDocs::with_limit(static_cast<std::size_t>(limit));
  if (!top_docs) return std::unexpected(top_docs.error().to_string());
  auto hits = searcher->search(**query, *top_docs);
  if (!hits) return std::unexpected(hits.error().to_string());

  std::vector<IndexHit> result;
  result.reserve(hits->size());
  for (const auto& [score, address] : *hits) {
    auto document = searcher->fetch_document(address);
    // One unreadable stored document fails the whole search rather than being skipped.
    if (!document) return std::unexpected(document.error().to_string());
    IndexHit hit;
    // A missing value, or one that is not a string, leaves the field nullopt.
    if (const sarvik::OwnedValue* value = document->get_first(index.path_field)) {
      if (auto text = value->as_value().as_str()) hit.path = std::string(*text);
    }
    if (const sarvik::OwnedValue* value = document->get_first(index.content_field)) {
      if (auto text = value->as_value().as_str()) hit.content = std::string(*text);
    }
    result.push_back(std::move(hit));
  }
  return result;
}

}  // namespace lorvex
