// Fuzz target: a schema read from its JSON form (the "schema" of the index
// metadata). A schema that reads must write a text that reads back to itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.hpp"
#include "corvel/json.hpp"
#include "sarvik/schema/schema_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto schema = sarvik::schema_from_json_text(corvel::fuzz::as_text(data, size));
  if (!schema) {
    (void)schema.error().text();
    return 0;
  }
  const std::string written = corvel::json::write_compact(sarvik::to_json(*schema));
  auto again = sarvik::schema_from_json_text(written);
  if (!again || corvel::json::write_compact(sarvik::to_json(*again)) != written) std::abort();
  return 0;
}
