#pragma once
// Framed client messages, made by the servers' own frame and line writers.

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "message_seeds.hpp"
#include "seeds.hpp"
#include "mcp/framing.hpp"
#include "mcp/stdio.hpp"

namespace corvel::fuzz {

/// What `write` puts on a stream, read back from an anonymous memory file.
template <class Write>
[[nodiscard]] std::string written_by(Write&& write) {
  InputFd file(nullptr, 0);
  mcp::FdWriter writer(file.fd());
  if (!write(writer)) std::abort();
  std::string out(static_cast<std::size_t>(::lseek(file.fd(), 0, SEEK_CUR)), '\0');
  if (::pread(file.fd(), out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) std::abort();
  return out;
}

/// One Content-Length frame holding `body`.
[[nodiscard]] inline std::string frame_of(std::string_view body) {
  return written_by([&](mcp::FdWriter& w) { return mcp::write_frame(w, body).has_value(); });
}

/// One line holding `text`.
[[nodiscard]] inline std::string line_of(std::string_view text) {
  return written_by([&](mcp::FdWriter& w) { return mcp::write_line(w, text).has_value(); });
}

/// Each client message in the framing `frame` (`frame_of` or `line_of`) as a
/// seed of its name, and all of them one after another as "session".
template <class Frame>
void add_framed_messages(SeedSink& sink, Frame&& frame) {
  std::string all;
  for (const auto& [name, text] : client_messages()) {
    sink.add(name, frame(text));
    all += frame(text);
  }
  sink.add("session", all);
}

}  // namespace corvel::fuzz
