// Fuzz target: a whole committed index with one file damaged, opened the way
// the search server opens a folder and then searched. The index (three
// segments, one with deletes, "meta.json" and ".managed.json") is written
// once into memory by the engine's writers; an input picks one of its files
// (first byte, modulo the number of files, in name order) and how to damage
// it (second byte: even replaces the whole file with the rest of the input;
// odd makes the rest the file's body behind a valid footer, so the footer
// check passes and the inner readers see the damage; "meta.json" and
// ".managed.json" carry no footer and are always replaced whole).
//
// Then: the managed directory over the files, `load_metas`, the index and its
// reader, a few fixed queries (best hits for two limits, the count and the
// stored documents of the hits), every segment's fast-field columns and alive
// documents. Afterwards the file gets its own bytes back.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fast_fields_walk.hpp"
#include "sarvik/directory/footer.hpp"
#include "sarvik/query/query_parser/query_parser.hpp"
#include "sarvik/query/search_query_factory.hpp"
#include "sarvik/reader/index_reader.hpp"
#include "search_index.hpp"

namespace {

namespace fuzz = corvel::fuzz;

// Bounds on the work per input: a damaged "meta.json" may claim billions of documents.
constexpr sarvik::DocId kMaxWalkedDocs = 256;
constexpr std::size_t kMaxFetched = 8;

constexpr const char* kQueries[] = {
    "fox",
    "title:\"quick brown\"~2 OR body:dog",
    "+apple -cherry",
    "\"red fo\"*",
    "title:IN [cat dog river]",
    "count:[10 TO 60] AND flag:true",
    "delta:<0",
    "ratio:>=1.5",
    "created:[2020-09-13T12:26:40Z TO *]",
    "addr:[10.0.0.0 TO 10.0.1.255]",
    "tag:alpha OR tag:\"gamma ray\"",
    "cat:/topic/a",
    "attrs.name:banana OR attrs.nested.score:>20",
    "data:AAD/",
    "attrs.size:*",
};

struct Files {
  fuzz::MemoryDirectory directory;
  sarvik::Index built = fuzz::build_search_index(directory, {{8, 6, 3}, 1});
  std::vector<std::filesystem::path> names;
  std::vector<std::vector<std::uint8_t>> bytes;

  Files() {
    for (const auto& [name, content] : *directory.files()) {
      names.push_back(name);
      bytes.push_back(content);
    }
  }
};

bool has_footer(const std::filesystem::path& name) {
  return name != sarvik::META_FILEPATH && name != sarvik::MANAGED_FILEPATH;
}

// `body` behind the footer the managed directory writes.
std::vector<std::uint8_t> with_footer(sarvik::common::ByteSpan body) {
  std::vector<std::uint8_t> file;
  sarvik::FooterProxy proxy(std::make_unique<fuzz::VectorFileWriter>(&file));
  if (!proxy.write_all(body) || !proxy.terminate_ref()) std::abort();  // the harness is broken
  return file;
}

void search(const sarvik::Index& index, const sarvik::Searcher& searcher) {
  std::vector<sarvik::Field> defaults;
  for (const char* name : {"title", "body"}) {
    if (auto field = index.schema().get_field(name)) defaults.push_back(*field);
  }
  const sarvik::QueryParser parser = sarvik::QueryParser::for_index(index, std::move(defaults));
  for (const char* text : kQueries) {
    sarvik::SearchQueryFactory factory;
    const auto query = parser.parse_query(text, factory);
    if (!query) continue;
    (void)searcher.search(**query, *sarvik::TopDocs::with_limit(2));
    const auto hits = searcher.search(**query, *sarvik::TopDocs::with_limit(100));
    (void)(*query)->count(searcher);
    if (!hits) continue;
    for (std::size_t i = 0; i < hits->size() && i < kMaxFetched; ++i) (void)searcher.fetch_document((*hits)[i].second);
  }
  for (const auto& segment : searcher.segment_readers()) {
    const sarvik::DocId walked = std::min(segment->max_doc(), kMaxWalkedDocs);
    if (const sarvik::FastFieldReaders* fast = segment->fast_fields()) {
      fuzz::walk_fast_fields(*fast, index.schema(), walked);
    }
    if (const sarvik::AliveBitSet* alive = segment->alive_bitset()) {
      for (sarvik::DocId doc = 0; doc < walked; ++doc) (void)alive->is_alive(doc);
    }
  }
}

void open_and_search(const fuzz::MemoryDirectory& directory) {
  auto managed = sarvik::ManagedDirectory::wrap(directory.box_clone());
  if (!managed) return;
  (void)managed->list_managed_files();
  sarvik::SegmentMetaInventory inventory;
  const auto metas = sarvik::load_metas(*managed, inventory);
  if (!metas) return;
  const sarvik::Index index = sarvik::Index::open_from_metas(std::move(*managed), *metas, inventory);
  auto reader = sarvik::IndexReaderBuilder(index).reload_policy(sarvik::ReaderReloadMode::Manual).try_into();
  if (!reader) return;
  search(index, *reader->searcher());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Files files;
  if (size < 2) return 0;
  const std::size_t picked = data[0] % files.names.size();
  const std::filesystem::path& name = files.names[picked];
  const sarvik::common::ByteSpan rest(data + 2, size - 2);

  std::vector<std::uint8_t>& file = (*files.directory.files())[name];
  if (data[1] % 2 == 1 && has_footer(name)) {
    file = with_footer(rest);
  } else {
    file.assign(rest.begin(), rest.end());
  }
  open_and_search(files.directory);
  file = files.bytes[picked];
  return 0;
}
