// Seeds of the index files target: each file of the committed sample index as
// the engine wrote it, behind the byte that picks it (in name order) and the
// damage byte: the body (without footer) behind an odd byte for the files
// with a footer, the whole file behind an even byte for the others.

#include <cstdint>
#include <string>
#include <vector>

#include "sarvik/common/file_slice.hpp"
#include "sarvik/directory/footer.hpp"
#include "search_index.hpp"
#include "seeds.hpp"

namespace {

namespace fuzz = corvel::fuzz;

void make(fuzz::SeedSink& sink) {
  const fuzz::MemoryDirectory directory;
  (void)fuzz::build_search_index(directory, {{8, 6, 3}, 1});
  std::uint8_t picked = 0;
  for (const auto& [name, content] : *directory.files()) {
    std::vector<std::uint8_t> seed{picked++, 0};
    const bool footer = name != sarvik::META_FILEPATH && name != sarvik::MANAGED_FILEPATH;
    if (footer) {
      auto split = sarvik::Footer::extract_footer(sarvik::common::FileSlice(sarvik::common::OwnedBytes(content)));
      if (!split) std::abort();
      auto body = split->second.read_bytes();
      if (!body) std::abort();
      seed[1] = 1;
      seed.insert(seed.end(), body->as_slice().begin(), body->as_slice().end());
    } else {
      seed.insert(seed.end(), content.begin(), content.end());
    }
    // Segment files are named by their segment's number (the last digit of
    // its id) and extension rather than by the whole id.
    const std::string text = name.string();
    const std::string label = footer ? "segment" + text.substr(31, 1) + name.extension().string()
                                     : text.substr(text.front() == '.' ? 1 : 0);
    sink.add(label, seed);
  }
}

const fuzz::SeedRegistration kSeeds("index_files", make);

}  // namespace
