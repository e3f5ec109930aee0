// Fuzz target: a document store body opened as the searcher and the merger
// open it: the footer and the skip index read, documents looked up by id
// (bytes and decoded), the raw documents iterated, and the store stacked
// into a new one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sarvik/common/file_slice.hpp"
#include "sarvik/store/store_reader.hpp"
#include "sarvik/store/store_writer.hpp"

namespace {

// Bounds on the work per input: a damaged checkpoint may claim billions of documents.
constexpr sarvik::DocId kMaxLookups = 64;
constexpr int kMaxIterated = 512;

class DiscardFile final : public sarvik::common::TerminatingWrite {
 public:
  [[nodiscard]] sarvik::common::IoResult<std::size_t> write(sarvik::common::ByteSpan bytes) override {
    return bytes.size();
  }
  [[nodiscard]] sarvik::common::IoResult<void> flush() override { return {}; }
  [[nodiscard]] sarvik::common::IoResult<void> terminate_ref() override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const sarvik::common::FileSlice file(std::vector<std::uint8_t>(data, data + size));
  auto reader = sarvik::StoreReader::open(file, 2);
  if (!reader) {
    (void)reader.error().to_string();
    return 0;
  }
  sarvik::DocId num_docs = 0;
  for (const sarvik::Checkpoint& c : reader->checkpoints()) num_docs = c.doc_end;
  for (sarvik::DocId doc = 0; doc <= num_docs && doc < kMaxLookups; ++doc) {
    if (auto document = reader->get(doc); !document) (void)document.error().to_string();
  }
  auto it = reader->iter_raw();
  for (int i = 0; i < kMaxIterated; ++i) {
    auto item = it.next();
    if (!item || !item->has_value()) break;
  }
  auto writer = sarvik::StoreWriter::create(std::make_unique<DiscardFile>(), reader->decompressor().compressor(),
                                            16384, false);
  if (writer && writer->stack(*reader)) (void)std::move(*writer).close();
  return 0;
}
