// Seeds of the "meta.json" target: the texts the metadata writer writes for a
// new index, one segment, and a sorted index with deletes and a payload.

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "sarvik/index/index_meta.hpp"
#include "sarvik/index/segment_id.hpp"
#include "sarvik/index/segment_meta.hpp"
#include "sarvik/schema/schema.hpp"
#include "seeds.hpp"

namespace {

using namespace sarvik;

// Builds a schema of three text fields, each indexed as full text and stored. It is called once
// per `IndexMeta`, because `build()` runs on the moved-from builder.
Schema notes_schema() {
  SchemaBuilder builder;
  for (const char* name : {"path", "content", "tags"}) builder.add_field(FieldEntry::new_text(name, FULL_TEXT | STORE_VALUE));
  return std::move(builder).build();
}

// Parses the UUID text and aborts on a malformed id, so a typo in a seed stops the run instead of
// yielding a wrong seed. The segment is registered with the shared inventory, with the third field
// empty and the default temp store.
SegmentMeta segment(const SegmentMetaInventory& inventory, std::string_view id, std::uint32_t max_doc) {
  auto segment_id = SegmentId::from_uuid_string(id);
  if (!segment_id) std::abort();
  return inventory.track(InnerSegmentMeta{*segment_id, max_doc, std::nullopt, default_temp_store()});
}

// Aborts if the writer fails, so each seed is exactly the text the metadata writer produces.
std::string text_of(const IndexMeta& meta) {
  auto text = index_meta_to_json_text(meta);
  if (!text) std::abort();
  return *text;
}

void make(corvel::fuzz::SeedSink& sink) {
  const SegmentMetaInventory inventory;

  // Empty index: no segments and zero in the fourth field.
  sink.add("new_index.json", text_of(IndexMeta{IndexSettings{}, {}, notes_schema(), 0, std::nullopt}));

  sink.add("one_segment.json",
           text_of(IndexMeta{IndexSettings{}, {segment(inventory, "6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f", 3)},
                             notes_schema(), 1, std::nullopt}));

  SchemaBuilder builder;
  builder.add_field(FieldEntry("rank", FieldType::u64(NumericOptions{true, true, true, true, false})));
  builder.add_field(FieldEntry("category", FieldType::facet(FacetOptions{true})));
  // Sort on `rank` descending with no compression. The segment id from the previous seed is
  // tracked again in the same inventory. The fourth field is the `uint64` maximum, and the payload
  // holds quotes and a newline so the writer's escaping ends up in the seed.
  sink.add("sorted_with_deletes.json",
           text_of(IndexMeta{IndexSettings{IndexSortByField{"rank", Order::Desc}, Compressor::None, false, 1000000},
                             {segment(inventory, "0a1b2c3d-0000-4000-8000-00000000000b", 7).with_delete_meta(2, 12),
                              segment(inventory, "6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f", 3)},
                             std::move(builder).build(), std::numeric_limits<std::uint64_t>::max(),
                             "payload \"quoted\"\n"}));
}

// Registers `make` under the name "index_meta" with the seed machinery.
const corvel::fuzz::SeedRegistration kSeeds("index_meta", make);

}  // namespace
