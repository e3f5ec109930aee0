#pragma once
// Engine threads carry names ("thread-sarvik-meta-file-watcher",
// "watch-callbacks", ...). Linux keeps at most 15 bytes of a thread's name, so
// the system gets a cut name while the full name stays readable on the thread
// itself, for log records and tests.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "sarvik/common/io_error.hpp"

namespace sarvik {

/// The longest thread name, in bytes, that Linux accepts (16 with the NUL).
inline constexpr std::size_t kMaxOsThreadNameLen = 15;

/// `name` cut to at most 15 bytes, never inside a UTF-8 sequence.
[[nodiscard]] std::string os_thread_name(std::string_view name);

/// Starts `body` on a new thread. The thread names itself `os_thread_name(name)`
/// before running `body`; a name the system refuses is ignored and never makes
/// the start fail. Fails only when no thread can be started.
[[nodiscard]] std::expected<std::thread, common::IoError> spawn_named_thread(std::string name,
                                                                            std::function<void()> body);

/// The full name given to `spawn_named_thread` for the calling thread; empty
/// on threads started otherwise.
[[nodiscard]] const std::string& current_thread_name();

}  // namespace sarvik
