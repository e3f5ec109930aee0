// Seeds of the line framing target: lines the servers' line writer makes.

#include "frame_seeds.hpp"
#include "message_seeds.hpp"
#include "seeds.hpp"

namespace {

void make(corvel::fuzz::SeedSink& sink) {
  std::string all;
  for (const auto& [name, text] : corvel::fuzz::client_messages()) {
    sink.add(name, corvel::fuzz::line_of(text));
    all += corvel::fuzz::line_of(text);
  }
  sink.add("session", all);
}

const corvel::fuzz::SeedRegistration kSeeds("frame_line", make);

}  // namespace
