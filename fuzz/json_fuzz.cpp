// Fuzz target: the JSON reader (whole texts and the pull reader's skipping),
// with the writers' promise that what they write of a value reads back as it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.hpp"
#include "corvel/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = corvel::json;
  const std::string_view text = corvel::fuzz::as_text(data, size);

  auto value = json::parse(text);
  if (value) {
    (void)json::kind_text(*value, json::NullWord::UnitValue);
    for (const std::string& written : {json::write_compact(*value), json::write_pretty(*value)}) {
      auto again = json::parse(written);
      if (!again || *again != *value) std::abort();
    }
  } else {
    (void)value.error().text();
  }

  json::Reader reader(text, json::NullWord::Null);
  if (auto skipped = reader.skip_value(); skipped) (void)reader.finish();
  return 0;
}
