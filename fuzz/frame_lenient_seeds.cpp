// Seeds of the lenient Content-Length target: frames the servers' frame writer makes.

#include "frame_seeds.hpp"
#include "seeds.hpp"

namespace {

void make(corvel::fuzz::SeedSink& sink) { corvel::fuzz::add_framed_messages(sink, corvel::fuzz::frame_of); }

const corvel::fuzz::SeedRegistration kSeeds("frame_lenient", make);

}  // namespace
