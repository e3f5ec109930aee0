// Seeds of the ".managed.json" target: the lists the managed directory writes
// as files are written through it.

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "memory_directory.hpp"
#include "sarvik/directory/managed_directory.hpp"
#include "seeds.hpp"

namespace {

// Writes each name as an empty file through the managed directory and returns the file list it
// stored.
std::vector<std::uint8_t> list_after_writing(std::initializer_list<std::string_view> names) {
  auto directory = std::make_unique<corvel::fuzz::MemoryDirectory>();
  // The shared file map is taken before the directory is moved into `wrap`, so the written files
  // stay reachable afterwards.
  const auto files = directory->files();
  auto managed = sarvik::ManagedDirectory::wrap(std::move(directory));
  if (!managed) std::abort();
  for (std::string_view name : names) {
    if (!managed->atomic_write(name, sarvik::common::ByteSpan())) std::abort();
  }
  // `at` throws `std::out_of_range` if no list file was written.
  return files->at(sarvik::MANAGED_FILEPATH);
}

void make(corvel::fuzz::SeedSink& sink) {
  sink.add("one", list_after_writing({"meta.json"}));
  // Segment-like names plus one with a non-ASCII letter and quotes, so the list's string escaping
  // appears in the seed.
  sink.add("segment", list_after_writing({"meta.json", "0a1b2c3d4e5f60718293a4b5c6d7e8f9.idx",
                                          "0a1b2c3d4e5f60718293a4b5c6d7e8f9.term",
                                          "0a1b2c3d4e5f60718293a4b5c6d7e8f9.store", "caf\u00e9 \"q\".pos"}));
}

// Registers `make` under the name "managed_json".
const corvel::fuzz::SeedRegistration kSeeds("managed_json", make);

}  // namespace
