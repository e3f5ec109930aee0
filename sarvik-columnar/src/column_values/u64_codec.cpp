/*
 * Chooses, among the offered codecs, the one whose estimator predicts the smallest size for a u64
 * column, writes its code byte, and lets that estimator serialize the values. Loading reads the
 * byte back and opens the matching reader, converting values to the requested type. Values are
 * walked twice: once to feed the stats collector and every estimator, and once to serialize.
 */
#include "sarvik/columnar/column_values/u64_codec.hpp"

#include "sarvik/columnar/column_values/monotonic_mapping.hpp"
#include "sarvik/columnar/column_values/stats.hpp"
#include "sarvik/common/datetime.hpp"
#include "u64_codecs.hpp"

namespace sarvik::columnar {

using common::IoError;
using common::IoResult;
using common::OwnedBytes;

IoResult<void> serialize_u64_based_column_values(const Iterable<std::uint64_t>& values,
                                                 std::span<const CodecType> codecs, common::Write& output) {
  std::vector<std::unique_ptr<ColumnCodecEstimator>> estimators;
  estimators.reserve(codecs.size());
  for (const CodecType codec : codecs) estimators.push_back(make_estimator(codec));

  StatsCollector collector;
  {
    auto iter = values.boxed_iter();
    while (auto v = iter->next()) {
      collector.collect(*v);
      for (auto& estimator : estimators) estimator->collect(*v);
    }
  }
  // Each estimator is finalized after the last value and before it is asked for a size.
  for (auto& estimator : estimators) estimator->finalize();
  const ColumnStats stats = collector.stats();

  std::optional<std::size_t> best;
  std::uint64_t best_size = 0;
  for (std::size_t i = 0; i < estimators.size(); ++i) {
    const auto size = estimators[i]->estimate(stats);
    // Estimators that return no size are skipped. On equal sizes the earlier codec in codecs wins,
    // since only a strictly smaller size replaces the best.
    if (size && (!best || *size < best_size)) {
      best = i;
      best_size = *size;
    }
  }
  // Fails when no estimator gave a size, which includes an empty codecs list.
  if (!best) return std::unexpected(IoError::invalid_data(kNoApplicableCodecMessage));

  const auto code = static_cast<std::uint8_t>(codecs[*best]);
  if (auto r = output.write_all(common::ByteSpan(&code, 1)); !r) return r;
  auto iter = values.boxed_iter();
  // The second walk must yield the same values the estimate was made from.
  return estimators[*best]->serialize(stats, *iter, output);
}

namespace {

template <class T, class Reader>
IoResult<SharedColumnValues<T>> load_as(OwnedBytes body) {
  auto reader = Reader::load(std::move(body));
  if (!reader) return std::unexpected(reader.error());
  // Wraps the reader so that each stored u64 is converted through InternalToValue<T> when read.
  return std::make_shared<const MonotonicMappingColumn<Reader, InternalToValue<T>>>(std::move(*reader));
}

}  // namespace

template <class T>
IoResult<SharedColumnValues<T>> load_u64_based_column_values(OwnedBytes bytes) {
  // Rejects an empty buffer, or a first byte above BlockwiseLinear, before the byte is cast to
  // CodecType.
  if (bytes.len() == 0 || bytes[0] > static_cast<std::uint8_t>(CodecType::BlockwiseLinear)) {
    return std::unexpected(IoError::invalid_data(kFailedToReadCodecTypeMessage));
  }
  const auto codec = static_cast<CodecType>(bytes[0]);
  // Readers get only the bytes after the codec byte.
  OwnedBytes body = bytes.slice({1, bytes.len()});
  switch (codec) {
    case CodecType::Bitpacked:
      return load_as<T, BitpackedReader>(std::move(body));
    case CodecType::Linear:
      return load_as<T, LinearReader>(std::move(body));
    case CodecType::BlockwiseLinear:
      return load_as<T, BlockwiseLinearReader>(std::move(body));
  }
  return std::unexpected(IoError::invalid_data(kFailedToReadCodecTypeMessage));
}

// The template is defined in this file, so other translation units can load only these six value
// types through it.
template IoResult<SharedColumnValues<std::uint64_t>> load_u64_based_column_values<std::uint64_t>(OwnedBytes);
template IoResult<SharedColumnValues<std::uint32_t>> load_u64_based_column_values<std::uint32_t>(OwnedBytes);
template IoResult<SharedColumnValues<std::int64_t>> load_u64_based_column_values<std::int64_t>(OwnedBytes);
template IoResult<SharedColumnValues<double>> load_u64_based_column_values<double>(OwnedBytes);
template IoResult<SharedColumnValues<bool>> load_u64_based_column_values<bool>(OwnedBytes);
template IoResult<SharedColumnValues<common::DateTime>> load_u64_based_column_values<common::DateTime>(OwnedBytes);

}  // namespace sarvik::columnar
