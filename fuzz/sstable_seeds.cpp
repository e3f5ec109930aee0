// Seeds of the sorted-string table target, written by the table writer.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "sarvik/common/write.hpp"
#include "sarvik/sstable/value.hpp"
#include "sarvik/sstable/writer.hpp"
#include "seeds.hpp"

namespace {

namespace sstable = sarvik::sstable;
namespace common = sarvik::common;

// Inserts the keys in the order given, so callers pass them already in ascending byte order; any
// failed insert or finish aborts seed generation.
std::vector<std::uint8_t> build_void(const std::vector<std::string>& keys) {
  common::VecWriter out;
  sstable::Writer<sstable::VoidSSTable> writer(out);
  for (const std::string& key : keys) {
    if (!writer.insert(key, sstable::VoidValue{})) std::abort();
  }
  if (!std::move(writer).finish()) std::abort();
  return out.take();
}

// Lays the ranges end to end from offset 0, each key's range starting where the previous ended.
std::vector<std::uint8_t> build_range(const std::vector<std::pair<std::string, std::uint64_t>>& keys) {
  common::VecWriter out;
  sstable::Writer<sstable::RangeSSTable> writer(out);
  std::uint64_t at = 0;
  for (const auto& [key, len] : keys) {
    if (!writer.insert(key, common::ByteRange{at, at + len})) std::abort();
    at += len;
  }
  if (!std::move(writer).finish()) std::abort();
  return out.take();
}

void make(corvel::fuzz::SeedSink& sink) {
  sink.add("void_empty", build_void({}));
  sink.add("void_few", build_void({"", "a", "ab", "abc", "b", "\xff"}));
  std::vector<std::string> many;
  char buf[32];
  // Zero-padded six-digit numbers keep byte order equal to numeric order: key000000, key000003, up
  // to key004497.
  for (int i = 0; i < 1500; ++i) {
    std::snprintf(buf, sizeof buf, "key%06d", i * 3);
    many.emplace_back(buf);
  }
  sink.add("void_blocks", build_void(many));
  // The ranges come out as [0,12), an empty [12,12), [12,312) and [312, 312 + 2^33), so one range
  // passes 32 bits.
  sink.add("range_few", build_range({{"body", 12}, {"date", 0}, {"title", 300}, {"title\x01x", 1ull << 33}}));
}

const corvel::fuzz::SeedRegistration kSeeds("sstable", make);

}  // namespace
