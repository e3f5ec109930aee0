// Seeds of the JSON reader target: values and messages as the JSON writers write them.

#include <cstdint>
#include <limits>

#include "corvel/json.hpp"
#include "message_seeds.hpp"
#include "seeds.hpp"

namespace {

using corvel::json::Value;

void make(corvel::fuzz::SeedSink& sink) {
  // Number extremes: the `uint64` maximum, the `int64` minimum, negative zero, small and large
  // exponents, and 0.1, which binary floating point cannot hold exactly.
  const Value numbers = Value::array({0, -1, std::numeric_limits<std::uint64_t>::max(),
                                      std::numeric_limits<std::int64_t>::min(), 2.5, -0.0, 1e-7, 1e20, 0.1});
  // The explicit length 7 keeps the embedded NUL and the bytes after it. The list also covers
  // escapes, UTF-8 of two to four bytes, and the raw bytes 0x7f and 0x1f.
  const Value strings = Value::array({"", "plain", "quote \" backslash \\ tab \t nl \n", std::string("nul \0 x", 7),
                                      "\u00e9\u2615\U0001F600", "\x7f\x1f"});
  Value nested = Value::object();
  nested["a"] = Value::array({Value::object(), Value::array(), nullptr, true, false});
  nested["b"]["c"]["d"] = Value::array({1, Value::array({2, Value::array({3})})});
  nested["\u00fc"] = "x";
  sink.add("numbers.json", corvel::json::write_compact(numbers));
  sink.add("strings.json", corvel::json::write_compact(strings));
  sink.add("nested.json", corvel::json::write_compact(nested));
  // The same value is also written pretty, so the reader sees whitespace between tokens.
  sink.add("nested_pretty.json", corvel::json::write_pretty(nested));
  sink.add("scalar.json", corvel::json::write_compact(Value("only a string")));
  // Also adds the shared client messages, with ".json" appended to each name.
  for (const auto& [name, text] : corvel::fuzz::client_messages()) sink.add(name + ".json", text);
}

const corvel::fuzz::SeedRegistration kSeeds("json", make);

}  // namespace
