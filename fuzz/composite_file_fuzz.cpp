// Fuzz target: a managed segment file read back: the footer split off and
// checked as the managed directory does on every open, then the body opened
// as a composite file and each sub-file looked for and read.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sarvik/common/file_slice.hpp"
#include "sarvik/directory/composite_file.hpp"
#include "sarvik/directory/footer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const sarvik::common::FileSlice file(std::vector<std::uint8_t>(data, data + size));
  auto split = sarvik::Footer::extract_footer(file);
  if (!split) return 0;
  (void)split->first.is_compatible();
  auto composite = sarvik::CompositeFile::open(split->second);
  if (!composite) return 0;
  for (std::uint32_t field = 0; field < 4; ++field) {
    for (std::size_t idx = 0; idx < 3; ++idx) {
      auto sub = composite->open_read_with_idx(sarvik::Field::from_field_id(field), idx);
      if (sub) (void)sub->read_bytes();
    }
  }
  return 0;
}
