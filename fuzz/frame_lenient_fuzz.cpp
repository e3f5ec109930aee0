// Fuzz target: the lenient Content-Length reader of the git and search servers
// and their message reader, frame after frame as their request loops read them.

#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "mcp/envelope.hpp"
#include "mcp/framing.hpp"
#include "mcp/stdio.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvel::fuzz::InputFd input(data, size);
  mcp::BufferedReader reader(input.fd());
  for (;;) {
    auto frame = mcp::read_lenient_frame(reader);
    if (!frame || !*frame) break;  // a failure ends the loop, as does the end of input
    auto message = mcp::read_message(**frame);
    if (!message) (void)message.error().text();
  }
  return 0;
}
