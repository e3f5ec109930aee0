// Seeds of the column values target, written by `serialize_u64_based_column_values`.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sarvik/columnar/column_values/u64_codec.hpp"
#include "sarvik/common/write.hpp"
#include "seeds.hpp"

namespace {

namespace columnar = sarvik::columnar;

// codecs is the set handed to the serializer; a failed write aborts seed making.
std::vector<std::uint8_t> column(const std::vector<std::uint64_t>& values, std::span<const columnar::CodecType> codecs) {
  sarvik::common::VecWriter out;
  if (!columnar::serialize_u64_based_column_values(columnar::SliceIterable<std::uint64_t>(values), codecs, out)) {
    std::abort();
  }
  return out.take();
}

void make(corvel::fuzz::SeedSink& sink) {
  using columnar::CodecType;
  // Single-codec lists pin the codec for the linear and blockwise seeds instead of leaving the
  // choice to the full list.
  static constexpr CodecType kLinear[] = {CodecType::Linear};
  static constexpr CodecType kBlockwise[] = {CodecType::BlockwiseLinear};
  std::vector<std::uint64_t> line;
  std::vector<std::uint64_t> noisy;
  std::uint64_t x = 7;
  for (std::uint64_t i = 0; i < 600; ++i) {
    // x steps by a fixed multiply-add that wraps at 2^64; x >> 58 keeps its top six bits, so each
    // noisy value is 1'000'000 + 37 * i plus noise in [0, 63].
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    line.push_back(1000 + 3 * i);
    noisy.push_back(1'000'000 + 37 * i + (x >> 58));
  }
  sink.add("empty", column({}, columnar::kColumnValuesCodecs));
  // The gaps of 10, 10 and 980 share the factor 10.
  sink.add("bitpacked_gcd", column({5, 15, 25, 1005}, columnar::kColumnValuesCodecs));
  sink.add("constant", column({9, 9, 9}, columnar::kColumnValuesCodecs));
  // 0 and ~0ULL span the whole u64 range.
  sink.add("wide", column({0, 1ULL << 60, ~0ULL, 12345}, columnar::kColumnValuesCodecs));
  sink.add("linear", column(noisy, kLinear));
  sink.add("blockwise", column(noisy, kBlockwise));
  sink.add("blockwise_gcd", column(line, columnar::kColumnValuesCodecs));
  sink.add("start_offsets", column(line, columnar::kStartOffsetCodecs));
}

const corvel::fuzz::SeedRegistration kSeeds("column_values", make);

}  // namespace
