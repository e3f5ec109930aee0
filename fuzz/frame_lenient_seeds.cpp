// Seeds of the lenient Content-Length target: frames the servers' frame writer makes.

#include "frame_seeds.hpp"
#include "message_seeds.hpp"
#include "seeds.hpp"

namespace {

void make(corvel::fuzz::SeedSink& sink) {
  std::string all;
  for (const auto& [name, text] : corvel::fuzz::client_messages()) {
    sink.add(name, corvel::fuzz::frame_of(text));
    all += corvel::fuzz::frame_of(text);
  }
  sink.add("session", all);
}

const corvel::fuzz::SeedRegistration kSeeds("frame_lenient", make);

}  // namespace
