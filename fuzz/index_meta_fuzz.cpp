// Fuzz target: the reader of "meta.json". Reads the bytes as the index does
// (UTF-8 first, then the strict record reader); whatever reads must write
// back to a text that reads as the same metas.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "corvel/utf8.hpp"
#include "sarvik/index/index_meta.hpp"

namespace {

bool same_segments(const std::vector<sarvik::SegmentMeta>& a, const std::vector<sarvik::SegmentMeta>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].id() != b[i].id() || a[i].max_doc() != b[i].max_doc() || a[i].deletes() != b[i].deletes()) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!corvel::is_valid_utf8(text)) return 0;
  auto untracked = sarvik::UntrackedIndexMeta::from_json_text(text);
  if (!untracked) return 0;
  const sarvik::SegmentMetaInventory inventory;
  const sarvik::IndexMeta meta = std::move(*untracked).track(inventory);
  for (const auto& segment : meta.segments) {
    if (segment.num_deleted_docs() > segment.max_doc()) std::abort();
  }
  auto written = sarvik::index_meta_to_json_text(meta);
  if (!written) std::abort();  // every text the reader accepts is UTF-8
  auto again = sarvik::UntrackedIndexMeta::from_json_text(*written);
  if (!again) std::abort();
  const sarvik::IndexMeta back = std::move(*again).track(inventory);
  if (!(back.index_settings == meta.index_settings) || back.opstamp != meta.opstamp || back.payload != meta.payload ||
      !(back.schema == meta.schema) || !same_segments(back.segments, meta.segments)) {
    std::abort();
  }
  if (sarvik::index_meta_to_json_text(back) != written) std::abort();
  return 0;
}
