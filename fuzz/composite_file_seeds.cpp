// Seeds of the composite file target: composite files written through the
// footer writer the managed directory puts under every segment file.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "sarvik/directory/composite_file.hpp"
#include "sarvik/directory/footer.hpp"
#include "memory_directory.hpp"
#include "seeds.hpp"
#include "termdict_seeds.hpp"

namespace {

namespace common = sarvik::common;

// Writes a CompositeWrite whose output goes through a FooterProxy into `out`, so the bytes are the
// composite body with the managed footer after it; `fill` writes the sub-files.
template <class Fill>
std::vector<std::uint8_t> managed_composite(Fill&& fill) {
  std::vector<std::uint8_t> out;
  sarvik::CompositeWrite composite(sarvik::make_write_ptr(
      std::make_unique<sarvik::FooterProxy>(std::make_unique<corvel::fuzz::VectorFileWriter>(&out))));
  fill(composite);
  // close consumes the writer and must succeed, because `out` is only complete once it has run.
  if (!std::move(composite).close()) std::abort();
  return out;
}

// Writes the raw bytes of `text` without a terminator and aborts if the write fails.
void put(common::Write& w, std::string_view text) {
  if (!w.write_all(common::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) std::abort();
}

void make(corvel::fuzz::SeedSink& sink) {
  using sarvik::Field;
  sink.add("empty", managed_composite([](sarvik::CompositeWrite&) {}));
  sink.add("sub_files", managed_composite([](sarvik::CompositeWrite& c) {
    put(c.for_field(Field::from_field_id(0)), "postings of field 0");
    put(c.for_field_with_idx(Field::from_field_id(1), 0), "a");
    // An empty sub-file between two non-empty ones of the same field, so a zero-length entry sits
    // in the middle of the table; the target probes indexes 0 to 2 of fields 0 to 3.
    put(c.for_field_with_idx(Field::from_field_id(1), 1), "");
    put(c.for_field_with_idx(Field::from_field_id(1), 2), "third part");
  }));
  sink.add("term_file", managed_composite([](sarvik::CompositeWrite& c) {
    // Fields 0 and 2 only, leaving field 1 absent; seed_terms receives 3 for field 0 and 43 for
    // field 2.
    for (std::uint32_t field : {0u, 2u}) {
      std::vector<std::uint8_t> entry = corvel::fuzz::dictionary_body(corvel::fuzz::seed_terms(field * 20 + 3));
      // Appends four bytes after the dictionary body: the kFstDictionaryType value followed by
      // three zeros.
      entry.insert(entry.end(), {static_cast<std::uint8_t>(sarvik::kFstDictionaryType), 0, 0, 0});
      if (!c.for_field(Field::from_field_id(field)).write_all(entry)) std::abort();
    }
  }));
}

const corvel::fuzz::SeedRegistration kSeeds("composite_file", make);

}  // namespace
