// Writes the seed corpus of postings_fuzz.cpp (fuzz/corpus/postings/) with
// the engine's own writers: terms of every record option and of 1, 130 and
// 300 documents, and a field-norm file.
//
// Build it against the engine library and run it from the repository root:
//   g++ -std=c++23 -I... fuzz/postings_seeds.cpp <libs> -o /tmp/seeds && /tmp/seeds fuzz/corpus/postings

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sarvik/common/write.hpp"
#include "sarvik/directory/composite_file.hpp"
#include "sarvik/fieldnorm/fieldnorm_writer.hpp"
#include "sarvik/postings/serializer.hpp"
#include "sarvik/schema/field_entry.hpp"
#include "sarvik/schema/schema.hpp"
#include "sarvik/termdict/term_dictionary.hpp"
#include "memory_directory.hpp"
#include "seeds.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns a write pointer whose VectorFileWriter is given the address of `out`, so everything
// written through it is appended to that vector.
sarvik::WritePtr memory(Bytes& out) {
  return sarvik::make_write_ptr(std::make_unique<corvel::fuzz::VectorFileWriter>(&out));
}

// Opens the bytes as a composite file and returns only the part stored under field id 0, the
// single field the serializer below writes to.
Bytes sub_file(const Bytes& file) {
  auto composite = sarvik::CompositeFile::open(sarvik::common::FileSlice(file));
  auto slice = composite->open_read(sarvik::Field::from_field_id(0));
  auto bytes = slice->read_bytes();
  return Bytes(bytes->as_slice().begin(), bytes->as_slice().end());
}

// Appends `v` little-endian: 130 gives 0x82 0x00 0x00 0x00, and 300 gives 0x2C 0x01 0x00 0x00.
void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Makes three record options times three document counts, which is nine term seeds, then one
// field-norm seed: ten seeds in all.
void make(corvel::fuzz::SeedSink& sink) {
  for (int option = 0; option < 3; ++option) {
    for (std::uint32_t n : {1u, 130u, 300u}) {
      sarvik::SchemaBuilder builder;
      sarvik::TextOptions text;
      // The loop counter 0..2 is cast straight to IndexRecordOption, so the seeds cover the first
      // three values of that enum.
      text.indexing = sarvik::TextFieldIndexing{static_cast<sarvik::IndexRecordOption>(option), true, "default"};
      builder.add_field(sarvik::FieldEntry::new_text("body", text));
      Bytes terms;
      Bytes postings;
      Bytes positions;
      sarvik::InvertedIndexSerializer serializer(memory(terms), memory(postings), memory(positions),
                                                 std::move(builder).build());
      // There are 4*n norm bytes cycling 0..49, which covers every doc id written below. The
      // largest id is 3*(n-1)+1, for example 898 when n is 300, which stays under 4*n = 1200.
      std::vector<std::uint8_t> norms(4 * n, 0);
      for (std::size_t i = 0; i < norms.size(); ++i) norms[i] = static_cast<std::uint8_t>(i % 50);
      auto field = serializer.new_field(sarvik::Field::from_field_id(0), 20 * n,
                                        sarvik::FieldNormReader::for_bytes(sarvik::common::OwnedBytes(norms)));
      (void)field->new_term(sarvik::common::ByteSpan(reinterpret_cast<const std::uint8_t*>("t"), 1), n, true);
      // Doc ids i*3 + i%2 run 0, 4, 6, 10, 12, … and always increase. Term frequency cycles 1..4,
      // and each document gets tf identical position deltas of 1 + i%9.
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t tf = 1 + i % 4;
        std::vector<std::uint32_t> deltas(tf, 1 + i % 9);
        field->write_doc(i * 3 + i % 2, tf, deltas);
      }
      (void)field->close_term();
      (void)std::move(*field).close();
      (void)std::move(serializer).close();
      // The first eight bytes of the field's postings part are dropped, so the seed carries only
      // the bytes after them.
      const Bytes term_postings = [&] {
        Bytes all = sub_file(postings);
        return Bytes(all.begin() + 8, all.end());
      }();
      // Seed layout: tag byte 0, doc count as u32, the option byte twice, the postings length as
      // two little-endian bytes, the postings, then the positions running to the end of the input.
      Bytes seed = {0};
      put_u32(seed, n);
      seed.push_back(static_cast<std::uint8_t>(option));
      seed.push_back(static_cast<std::uint8_t>(option));
      // Low byte first. For example, 300 posting bytes are written as 0x2C then 0x01.
      seed.push_back(static_cast<std::uint8_t>(term_postings.size()));
      seed.push_back(static_cast<std::uint8_t>(term_postings.size() >> 8));
      seed.insert(seed.end(), term_postings.begin(), term_postings.end());
      const Bytes term_positions = sub_file(positions);
      seed.insert(seed.end(), term_positions.begin(), term_positions.end());
      // Names look like "term-option2-docs130". Each is unique, as SeedSink::add requires.
      sink.add("term-option" + std::to_string(option) + "-docs" + std::to_string(n), seed);
    }
  }
  // A field-norm file of two fields with norms over 40 documents.
  sarvik::SchemaBuilder builder;
  sarvik::TextOptions text;
  text.indexing = sarvik::TextFieldIndexing{};
  builder.add_field(sarvik::FieldEntry::new_text("a", text));
  builder.add_field(sarvik::FieldEntry::new_text("b", text));
  const sarvik::Schema schema = std::move(builder).build();
  auto writer = sarvik::FieldNormsWriter::for_schema(schema);
  // Field 0 gets norms at docs 0, 3, …, 39 (fourteen docs) with values d*7, up to 273.
  for (sarvik::DocId d = 0; d < 40; d += 3) writer.record(d, sarvik::Field::from_field_id(0), d * 7);
  // A single large norm on field 1, at doc 5.
  writer.record(5, sarvik::Field::from_field_id(1), 100'000);
  // Pads both fields to 40 documents, matching the count written into the seed header.
  writer.pad_to_max_doc(40);
  Bytes file;
  (void)writer.serialize(sarvik::FieldNormsSerializer(memory(file)));
  // Tag byte 1 marks the field-norm seed, followed by the u32 doc count and the serialized file.
  Bytes seed = {1};
  put_u32(seed, 40);
  seed.insert(seed.end(), file.begin(), file.end());
  sink.add("fieldnorms-40-docs", seed);
}

// Registered during static initialisation under the target name "postings", so fuzz_seeds finds
// this maker before its main runs.
const corvel::fuzz::SeedRegistration kSeeds("postings", make);

}  // namespace
