// Fuzz target: the managed directory's file list (".managed.json") read when
// an index directory is opened, then the set it yields listed.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "memory_directory.hpp"
#include "sarvik/directory/managed_directory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto directory = std::make_unique<corvel::fuzz::MemoryDirectory>();
  (*directory->files())[sarvik::MANAGED_FILEPATH].assign(data, data + size);
  auto managed = sarvik::ManagedDirectory::wrap(std::move(directory));
  if (!managed) {
    (void)managed.error();
    return 0;
  }
  (void)managed->list_managed_files();
  return 0;
}
