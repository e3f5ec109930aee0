// Fuzz target: the strict Content-Length reader of the filesystem server, read
// message after message as its request loop does, failures included.

#include <cstddef>
#include <cstdint>

#include "filesystem-server/src/transport.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvel::fuzz::InputFd input(data, size);
  pelmora::StdioTransport transport(input.fd(), corvel::fuzz::null_output_fd());
  // Every read consumes at least one byte, so size + 1 reads reach the end.
  for (std::size_t i = 0; i <= size; ++i) {
    auto message = transport.read_message();
    if (message && !*message) break;  // end of input
  }
  return 0;
}
