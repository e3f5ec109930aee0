// Seeds of the segment reader target: each file of a segment written by the
// segment writer (and a delete file), behind the byte that selects it.

#include <cstdint>
#include <string>
#include <vector>

#include "seeds.hpp"
#include "segment_files.hpp"

namespace {

namespace fuzz = corvel::fuzz;

void make(fuzz::SeedSink& sink) {
  const sarvik::Index index = fuzz::sample_index();
  const sarvik::Segment segment = fuzz::write_sample_segment(index);
  for (std::size_t k = 0; k < fuzz::kSegmentFileKinds.size(); ++k) {
    const sarvik::SegmentFileKind kind = fuzz::kSegmentFileKinds[k];
    std::vector<std::uint8_t> seed{static_cast<std::uint8_t>(k)};
    const std::vector<std::uint8_t> body = kind == sarvik::SegmentFileKind::DeleteBitSetFile
                                               ? fuzz::sample_delete_body()
                                               : fuzz::file_body(segment, kind);
    seed.insert(seed.end(), body.begin(), body.end());
    std::string name = segment.relative_path(kind).extension().string().substr(1);
    sink.add(name, seed);
  }
}

const fuzz::SeedRegistration kSeeds("segment_reader", make);

}  // namespace
