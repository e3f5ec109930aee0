// fuzz_seeds: writes or checks the seed corpus of every fuzz target.
//   fuzz_seeds <corpus-dir>           replaces <corpus-dir>/<target>/ with fresh seeds
//   fuzz_seeds --check <corpus-dir>   fails when a committed seed is missing, differs or is extra
// Only targets with a seed maker are concerned: a reader that no writer feeds
// (query text) keeps hand-written seeds in its corpus folder.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "seeds.hpp"

namespace corvel::fuzz {
namespace {

namespace fs = std::filesystem;

// This is a function-local static, so it is constructed on first use. The SeedRegistration
// constants of other files can therefore register during static initialisation, whatever order
// those files initialise in.
std::map<std::string, SeedMaker>& registry() {
  static std::map<std::string, SeedMaker> makers;
  return makers;
}

// Accepts names such as "notes.json". It rejects an empty name, a leading dot (".hidden", ".",
// ".."), and any '/' or other character outside the listed set, so every seed lands directly in
// its target folder.
bool valid_name(std::string_view name) {
  return !name.empty() && name.front() != '.' && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// A bad name, a seed over kMaxSeedBytes, or a name already added ends the whole program with
// status 2. Duplicates are found by a linear scan of the seeds so far.
void SeedSink::add(std::string_view name, std::span<const std::uint8_t> bytes) {
  if (!valid_name(name) || bytes.size() > kMaxSeedBytes) {
    std::cerr << "fuzz_seeds: bad seed \"" << name << "\" (" << bytes.size() << " bytes)\n";
    std::exit(2);
  }
  for (const Seed& seed : seeds_) {
    if (seed.name == name) {
      std::cerr << "fuzz_seeds: seed \"" << name << "\" made twice\n";
      std::exit(2);
    }
  }
  seeds_.push_back(Seed{std::string(name), {bytes.begin(), bytes.end()}});
}

// The text overload views the characters as bytes and applies the same checks.
void SeedSink::add(std::string_view name, std::string_view text) {
  add(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// std::map::emplace leaves an existing entry alone, so a second maker registered under the same
// target name is ignored.
SeedRegistration::SeedRegistration(std::string_view target, SeedMaker make) {
  registry().emplace(std::string(target), make);
}

}  // namespace corvel::fuzz

int main(int argc, char** argv) {
  using namespace corvel::fuzz;
  namespace fs = std::filesystem;
  // Check mode requires exactly two arguments with "--check" first. Any other shape prints usage
  // and returns 2.
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::cerr << "usage: fuzz_seeds [--check] <corpus-dir>\n";
    return 2;
  }
  const fs::path corpus = argv[check ? 2 : 1];
  int problems = 0;
  // The registry is a std::map, so targets are processed in name order.
  for (const auto& [target, make] : registry()) {
    SeedSink sink;
    make(sink);
    const fs::path dir = corpus / target;
    if (!check) {
      // The target folder is emptied and recreated, so a seed the makers no longer produce
      // disappears, along with anything else in that folder.
      fs::remove_all(dir);
      fs::create_directories(dir);
      for (const auto& seed : sink.seeds()) {
        std::ofstream out(dir / seed.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        // The first failed write stops the run with status 1, even if other targets remain.
        if (!out) {
          std::cerr << "fuzz_seeds: cannot write " << (dir / seed.name) << "\n";
          return 1;
        }
      }
      std::cout << target << ": " << sink.seeds().size() << " seeds\n";
      continue;
    }
    // Collects every name the makers produce, so the folder scan below can report files no maker
    // made.
    std::set<std::string> expected;
    for (const auto& seed : sink.seeds()) {
      expected.insert(seed.name);
      const fs::path path = dir / seed.name;
      if (!fs::exists(path)) {
        std::cerr << "missing seed " << path << "\n";
        ++problems;
      } else if (read_file(path) != seed.bytes) {
        std::cerr << "seed differs from what the writers make now: " << path << "\n";
        ++problems;
      }
    }
    // With an error code, a missing target folder yields no entries instead of throwing. Its seeds
    // have already been counted as missing above.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      if (!expected.contains(entry.path().filename().string())) {
        std::cerr << "seed not made by the writers: " << entry.path() << "\n";
        ++problems;
      }
    }
  }
  // All problems across all targets are reported first, and only then does the program fail once
  // with status 1.
  if (problems != 0) {
    std::cerr << "fuzz_seeds: " << problems << " problems; regenerate the corpus with `make fuzz-seeds`"
              << " (inputs made by hand belong in fuzz/regressions/<target>/)\n";
    return 1;
  }
  return 0;
}
