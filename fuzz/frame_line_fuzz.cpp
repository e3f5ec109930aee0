// Fuzz target: the line framing's message readers, the filesystem server's and
// the search server's (which reads standard input: the input is put there for
// the call), line after line as their request loops read them.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "filesystem-server/src/transport_line.hpp"
#include "fuzz_input.hpp"
#include "search-server/src/transport_line.hpp"

namespace {

/// Puts a descriptor in place of standard input for one scope.
class StdinFrom {
 public:
  explicit StdinFrom(int fd) : saved_(::dup(STDIN_FILENO)) {
    if (::dup2(fd, STDIN_FILENO) < 0) std::abort();
  }
  ~StdinFrom() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDIN_FILENO);
      ::close(saved_);
    } else {
      ::close(STDIN_FILENO);
    }
  }
  StdinFrom(const StdinFrom&) = delete;
  StdinFrom& operator=(const StdinFrom&) = delete;

 private:
  int saved_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    corvel::fuzz::InputFd input(data, size);
    pelmora::LineTransport transport(input.fd(), corvel::fuzz::null_output_fd());
    for (std::size_t i = 0; i <= size; ++i) {  // every read consumes a line
      auto message = transport.read_message();
      if (message && !*message) break;
    }
  }
  {
    corvel::fuzz::InputFd input(data, size);
    StdinFrom stdin_from(input.fd());
    lorvex::LineTransport transport;
    for (;;) {  // a failure ends the search server's loop
      auto message = transport.read_message();
      if (!message || !*message) break;
    }
  }
  return 0;
}
