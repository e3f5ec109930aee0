// Seeds of the line framing target: lines the servers' line writer makes.

#include "frame_seeds.hpp"
#include "seeds.hpp"

namespace {

void make(corvel::fuzz::SeedSink& sink) { corvel::fuzz::add_framed_messages(sink, corvel::fuzz::line_of); }

const corvel::fuzz::SeedRegistration kSeeds("frame_line", make);

}  // namespace
