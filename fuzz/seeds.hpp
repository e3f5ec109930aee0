#pragma once
// The seed inputs of the fuzz targets, made by the project's own writers. Each
// fuzz/<name>_seeds.cpp registers one maker for target <name>:
//
//   void make(corvel::fuzz::SeedSink& sink) { sink.add("two_keys", bytes); }
//   const corvel::fuzz::SeedRegistration kSeeds("fst", make);
//
// fuzz_seeds writes them to fuzz/corpus/<name>/<seed> (make fuzz-seeds) and,
// with --check, fails when the committed corpus differs from what the writers
// make today.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvel::fuzz {

/// The largest seed accepted: seeds are committed and replayed on every test run.
inline constexpr std::size_t kMaxSeedBytes = 16 * 1024;

/// Collects the seeds of one target.
class SeedSink {
 public:
  struct Seed {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };

  /// Adds one seed; `name` is its file name (letters, digits, '_', '-', '.').
  void add(std::string_view name, std::span<const std::uint8_t> bytes);
  void add(std::string_view name, std::string_view text);

  [[nodiscard]] const std::vector<Seed>& seeds() const { return seeds_; }

 private:
  std::vector<Seed> seeds_;
};

using SeedMaker = void (*)(SeedSink&);

/// Registers the seed maker of one target (a namespace-scope constant of its seeds file).
struct SeedRegistration {
  SeedRegistration(std::string_view target, SeedMaker make);
};

}  // namespace corvel::fuzz
