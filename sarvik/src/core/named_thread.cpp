#include "sarvik/core/named_thread.hpp"

#include <pthread.h>

#include <system_error>

namespace sarvik {

namespace {

thread_local std::string t_thread_name;

}  // namespace

std::string os_thread_name(std::string_view name) {
  if (name.size() <= kMaxOsThreadNameLen) return std::string(name);
  std::size_t cut = kMaxOsThreadNameLen;
  // Step back over UTF-8 continuation bytes (10xxxxxx) so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

std::expected<std::thread, common::IoError> spawn_named_thread(std::string name, std::function<void()> body) {
  try {
    return std::thread([name = std::move(name), body = std::move(body)]() mutable {
      t_thread_name = name;
      // The result is ignored on purpose: the name is only a diagnostic aid.
      (void)pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
      body();
    });
  } catch (const std::system_error& e) {
    return std::unexpected(common::IoError::from_os_error(e.code().value()));
  }
}

const std::string& current_thread_name() { return t_thread_name; }

}  // namespace sarvik
