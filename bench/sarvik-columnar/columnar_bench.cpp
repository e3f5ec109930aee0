// The columnar file end to end, on documents with two numeric fast fields
// (a random u64 price, an ascending i64 timestamp) and one text fast field
// (one of 5,000 terms): recording and serializing 1M documents, reading every
// value back, and merging 8 files of 125k rows stacked and shuffled with 10%
// of the rows deleted. Each beside the same values copied through plain
// vectors in the same run (the *_plain benchmarks), so the figures compare
// as ratios of rows/s.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sarvik/columnar/merge/columnar_merge.hpp"
#include "sarvik/columnar/reader/columnar_reader.hpp"
#include "sarvik/columnar/writer/columnar_writer.hpp"
#include "sarvik/common/write.hpp"

namespace {

using sarvik::columnar::ColumnarReader;
using sarvik::columnar::ColumnarWriter;
using sarvik::columnar::NumericalValue;
using sarvik::columnar::RowId;
using sarvik::columnar::RowSource;

// 1,000,000 documents, split evenly into 8 files of 125,000 for the merge benchmarks.
constexpr RowId kNumDocs = 1'000'000;
constexpr int kNumFiles = 8;
constexpr RowId kRowsPerFile = kNumDocs / kNumFiles;
constexpr int kNumTerms = 5'000;

// Parallel vectors indexed by row; each row has one value per field.
struct Docs {
  std::vector<std::uint64_t> price;
  std::vector<std::int64_t> ts;
  std::vector<std::string> tag;
};

Docs make_docs(RowId n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  Docs d;
  d.price.resize(n);
  d.ts.resize(n);
  d.tag.resize(n);
  // Timestamps start at a base offset by seed × 1,000,000 and rise by 0..999 per row, so they
  // never decrease.
  std::int64_t t = 1'700'000'000'000 + static_cast<std::int64_t>(seed) * 1'000'000;
  for (RowId i = 0; i < n; ++i) {
    // Prices lie in 0..999,999.
    d.price[i] = rng() % 1'000'000;
    t += static_cast<std::int64_t>(rng() % 1000);
    d.ts[i] = t;
    // Tags run from "tag-0" to "tag-4999", so the text column has at most 5,000 distinct terms.
    d.tag[i] = "tag-" + std::to_string(rng() % kNumTerms);
  }
  return d;
}

// Seed 1 here, while the files use seeds 10 through 17, so the merge inputs differ from these
// rows.
const Docs& all_docs() {
  static const Docs docs = make_docs(kNumDocs, 1);
  return docs;
}

const std::vector<Docs>& file_docs() {
  static const std::vector<Docs> docs = [] {
    std::vector<Docs> out;
    for (int f = 0; f < kNumFiles; ++f) out.push_back(make_docs(kRowsPerFile, 10 + static_cast<std::uint64_t>(f)));
    return out;
  }();
  return docs;
}

// Records all three fields for each row in row order, then serializes with the row count n,
// aborting on failure.
std::vector<std::uint8_t> write_columnar(const Docs& d) {
  ColumnarWriter writer;
  const auto n = static_cast<RowId>(d.price.size());
  for (RowId i = 0; i < n; ++i) {
    writer.record_numerical(i, "price", NumericalValue::from_u64(d.price[i]));
    writer.record_numerical(i, "ts", NumericalValue::from_i64(d.ts[i]));
    writer.record_str(i, "tag", d.tag[i]);
  }
  sarvik::common::VecWriter out;
  if (!writer.serialize(n, std::nullopt, out)) std::abort();
  return out.take();
}

// The plain copy: the values into vectors, then into one byte buffer.
std::vector<std::uint8_t> write_plain(const Docs& d) {
  std::vector<std::uint64_t> price;
  std::vector<std::int64_t> ts;
  std::vector<std::string> tag;
  const std::size_t n = d.price.size();
  for (std::size_t i = 0; i < n; ++i) {
    price.push_back(d.price[i]);
    ts.push_back(d.ts[i]);
    tag.push_back(d.tag[i]);
  }
  // The buffer starts at 16 bytes per row for the two 8-byte arrays, and the tags are appended
  // past that. For n rows, the final size is 16n plus the total tag length.
  std::vector<std::uint8_t> out(n * 16);
  // Prices fill the first n × 8 bytes, and timestamps follow at offset n × 8.
  std::memcpy(out.data(), price.data(), n * 8);
  std::memcpy(out.data() + n * 8, ts.data(), n * 8);
  for (const std::string& t : tag) out.insert(out.end(), t.begin(), t.end());
  return out;
}

// Aborts when the bytes do not open. The shared_ptr form is what the merge functions take as their
// reader list.
std::shared_ptr<const ColumnarReader> open(const std::vector<std::uint8_t>& bytes) {
  auto reader = ColumnarReader::open(bytes);
  if (!reader) std::abort();
  return std::make_shared<const ColumnarReader>(std::move(*reader));
}

// Items are rows, so the reported rate is rows/s, which is how the plain and columnar figures are
// compared.
void set_rows(benchmark::State& state, RowId rows) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * rows);
}

void BM_RecordAndSerialize(benchmark::State& state) {
  const Docs& d = all_docs();
  // The whole record-and-serialize pass, allocations included, falls inside the timing.
  for (auto _ : state) benchmark::DoNotOptimize(write_columnar(d));
  set_rows(state, kNumDocs);
}
BENCHMARK(BM_RecordAndSerialize)->Unit(benchmark::kMillisecond);

void BM_RecordAndSerialize_plain(benchmark::State& state) {
  const Docs& d = all_docs();
  for (auto _ : state) benchmark::DoNotOptimize(write_plain(d));
  set_rows(state, kNumDocs);
}
BENCHMARK(BM_RecordAndSerialize_plain)->Unit(benchmark::kMillisecond);

// Every value of every row through the typed columns (the text as its term ordinal).
void BM_ReadEveryValue(benchmark::State& state) {
  // The file is written and opened once, before timing.
  const auto reader = open(write_columnar(all_docs()));
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const char* name : {"price", "ts", "tag"}) {
      // Takes the first column under each name; write_columnar records each field with a single
      // type.
      auto handles = reader->read_columns(name);
      auto column = handles->at(0).open_u64_lenient();
      const auto& c = **column;
      for (RowId row = 0; row < kNumDocs; ++row) {
        // value_row_ids gives the half-open range of value indices for this row; with one value
        // per row, it is one wide.
        const auto values = c.index.value_row_ids(row);
        for (RowId v = values.start; v < values.end; ++v) sum += c.values->get_val(v);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  set_rows(state, kNumDocs);
}
BENCHMARK(BM_ReadEveryValue)->Unit(benchmark::kMillisecond);

void BM_ReadEveryValue_plain(benchmark::State& state) {
  const Docs& d = all_docs();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (RowId row = 0; row < kNumDocs; ++row) {
      // The tag contributes its length rather than an ordinal, so the sum differs from the
      // columnar one; only the work is compared.
      sum += d.price[row] + static_cast<std::uint64_t>(d.ts[row]) + d.tag[row].size();
    }
    benchmark::DoNotOptimize(sum);
  }
  set_rows(state, kNumDocs);
}
BENCHMARK(BM_ReadEveryValue_plain)->Unit(benchmark::kMillisecond);

// The eight per-file readers are built once and shared by both merge benchmarks.
const std::vector<std::shared_ptr<const ColumnarReader>>& file_readers() {
  static const std::vector<std::shared_ptr<const ColumnarReader>> readers = [] {
    std::vector<std::shared_ptr<const ColumnarReader>> out;
    for (const Docs& d : file_docs()) out.push_back(open(write_columnar(d)));
    return out;
  }();
  return readers;
}

// 10% of every file's rows deleted; the survivors in a random order.
struct Deletes {
  // One (file, row) pair per surviving row, in the order the merged output takes them.
  std::vector<RowSource> sources;
  // One alive-row bitset per file, in file order.
  std::vector<std::optional<sarvik::common::ReadOnlyBitSet>> alive;
};

// A fixed seed of 77; rng() % 10 != 0 keeps about 9 rows in 10.
const Deletes& deletes() {
  static const Deletes d = [] {
    Deletes out;
    std::mt19937_64 rng(77);
    for (std::uint32_t f = 0; f < kNumFiles; ++f) {
      // The bitset is sized to one file's row count.
      auto set = sarvik::common::BitSet::with_max_value(kRowsPerFile);
      for (RowId r = 0; r < kRowsPerFile; ++r) {
        if (rng() % 10 != 0) {
          set.insert(r);
          out.sources.push_back({f, r});
        }
      }
      sarvik::common::VecWriter bytes;
      if (!set.serialize(bytes)) std::abort();
      // The bitset is serialized and reopened as a read-only set, and open's result is
      // dereferenced directly.
      out.alive.emplace_back(*sarvik::common::ReadOnlyBitSet::open(sarvik::common::OwnedBytes(bytes.take())));
    }
    // Shuffling with the same seeded generator makes the merged order repeat from run to run.
    std::shuffle(out.sources.begin(), out.sources.end(), rng);
    return out;
  }();
  return d;
}

// Stack order concatenates the files in reader order, so output row counts equal kNumDocs.
void BM_MergeStacked(benchmark::State& state) {
  const auto& readers = file_readers();
  for (auto _ : state) {
    sarvik::common::VecWriter out;
    if (!sarvik::columnar::merge_columnar(readers, {}, sarvik::columnar::StackMergeOrder::stack(readers), out)) {
      std::abort();
    }
    benchmark::DoNotOptimize(out.bytes().data());
  }
  set_rows(state, kNumDocs);
}
BENCHMARK(BM_MergeStacked)->Unit(benchmark::kMillisecond);

// The plain stacked merge: every file's vectors appended to the output's.
void BM_MergeStacked_plain(benchmark::State& state) {
  const auto& files = file_docs();
  for (auto _ : state) {
    // A fresh Docs each iteration means vector growth is counted, as the columnar output buffer's
    // growth is.
    Docs out;
    for (const Docs& d : files) {
      out.price.insert(out.price.end(), d.price.begin(), d.price.end());
      out.ts.insert(out.ts.end(), d.ts.begin(), d.ts.end());
      out.tag.insert(out.tag.end(), d.tag.begin(), d.tag.end());
    }
    // Serializing the stacked vectors matches the columnar merge's final write step.
    benchmark::DoNotOptimize(write_plain(out));
  }
  set_rows(state, kNumDocs);
}
BENCHMARK(BM_MergeStacked_plain)->Unit(benchmark::kMillisecond);

void BM_MergeShuffledWithDeletes(benchmark::State& state) {
  const auto& readers = file_readers();
  const Deletes& d = deletes();
  for (auto _ : state) {
    sarvik::common::VecWriter out;
    if (!sarvik::columnar::merge_columnar(readers, {}, sarvik::columnar::ShuffledRowOrder{d.sources, d.alive}, out)) {
      std::abort();
    }
    benchmark::DoNotOptimize(out.bytes().data());
  }
  // Rows counted are the survivors, about 900,000, not kNumDocs.
  set_rows(state, static_cast<RowId>(d.sources.size()));
}
BENCHMARK(BM_MergeShuffledWithDeletes)->Unit(benchmark::kMillisecond);

// The plain shuffled merge: each surviving row's values gathered in the new order.
void BM_MergeShuffledWithDeletes_plain(benchmark::State& state) {
  const auto& files = file_docs();
  const Deletes& d = deletes();
  for (auto _ : state) {
    Docs out;
    for (const RowSource& s : d.sources) {
      // segment_ordinal indexes file_docs, which holds the files in the same order as
      // file_readers.
      const Docs& f = files[s.segment_ordinal];
      out.price.push_back(f.price[s.row]);
      out.ts.push_back(f.ts[s.row]);
      out.tag.push_back(f.tag[s.row]);
    }
    benchmark::DoNotOptimize(write_plain(out));
  }
  set_rows(state, static_cast<RowId>(d.sources.size()));
}
BENCHMARK(BM_MergeShuffledWithDeletes_plain)->Unit(benchmark::kMillisecond);

}  // namespace
