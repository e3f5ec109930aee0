// Seeds of the document store target: store bodies written by the store
// writer, empty, in both compressions, with two skip-index layers and with a
// stacked store inside.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sarvik/common/file_slice.hpp"
#include "sarvik/schema/schema.hpp"
#include "sarvik/store/store_reader.hpp"
#include "sarvik/store/store_writer.hpp"
#include "memory_directory.hpp"
#include "seeds.hpp"

namespace {

namespace common = sarvik::common;

// A store of `n` small documents of one stored text field.
std::vector<std::uint8_t> store(sarvik::Compressor compressor, std::size_t block_size, int n,
                                const sarvik::StoreReader* stacked = nullptr) {
  sarvik::SchemaBuilder builder;
  const sarvik::Field text = builder.add_field(sarvik::FieldEntry::new_text("text", sarvik::STORE_VALUE));
  const sarvik::Schema schema = std::move(builder).build();
  std::vector<std::uint8_t> out;
  auto writer = sarvik::StoreWriter::create(std::make_unique<corvel::fuzz::VectorFileWriter>(&out), compressor,
                                            block_size, false);
  if (!writer) std::abort();
  for (int i = 0; i < n; ++i) {
    sarvik::SarvikDocument doc;
    doc.push_value(text, sarvik::OwnedValue::from("# note " + std::to_string(i) + "\nsee [[note " +
                                                   std::to_string(i + 1) + "]] #tag"));
    if (!writer->store(doc, schema)) std::abort();
  }
  if (stacked != nullptr && !writer->stack(*stacked)) std::abort();
  if (!std::move(*writer).close()) std::abort();
  return out;
}

void make(corvel::fuzz::SeedSink& sink) {
  sink.add("empty", store(sarvik::Compressor::Lz4, 16384, 0));
  sink.add("one_lz4_block", store(sarvik::Compressor::Lz4, 16384, 20));
  sink.add("uncompressed_blocks", store(sarvik::Compressor::None, 200, 12));
  // Nine blocks of one document: a layer-0 block of 8 checkpoints and one of 1, under a layer of 2.
  sink.add("two_layers", store(sarvik::Compressor::Lz4, 40, 9));
  const std::vector<std::uint8_t> inner = store(sarvik::Compressor::Lz4, 150, 10);
  auto reader = sarvik::StoreReader::open(common::FileSlice(inner), 0);
  if (!reader) std::abort();
  sink.add("stacked", store(sarvik::Compressor::Lz4, 150, 5, &*reader));
}

const corvel::fuzz::SeedRegistration kSeeds("store_reader", make);

}  // namespace
