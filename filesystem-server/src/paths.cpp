#include "paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <memory>

#include "mcp/io_error.hpp"

namespace pelmora::paths {

std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  std::size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    out.push_back({ComponentKind::Root, "/"});
    i = 1;
  }
  bool first = true;
  while (i <= path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (part == ".") {
      if (first && out.empty()) out.push_back({ComponentKind::CurDir, part});
    } else if (part == "..") {
      out.push_back({ComponentKind::ParentDir, part});
    } else if (!part.empty()) {
      out.push_back({ComponentKind::Normal, part});
    }
    if (!part.empty()) first = false;
    i = end + 1;
  }
  return out;
}

std::string join(std::string_view base, std::string_view arg) {
  if (!arg.empty() && arg[0] == '/') return std::string(arg);
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  out += arg;
  return out;
}

namespace {

bool same_component(const Component& a, const Component& b) {
  return a.kind == b.kind && (a.kind != ComponentKind::Normal || a.text == b.text);
}

}  // namespace

std::string longest_existing(const std::string& path) {
  if (exists_no_follow(path)) return path;
  const auto parts = components(path);
  // Each parent is a prefix of the whole path rendered once (as render()
  // writes it): ends[k] is where the one of the first k components ends.
  std::string rendered;
  std::vector<std::size_t> ends{0};
  ends.reserve(parts.size() + 1);
  for (const Component& part : parts) {
    if (part.kind == ComponentKind::Root) {
      rendered.assign(1, '/');
    } else {
      if (!rendered.empty() && rendered.back() != '/') rendered += '/';
      rendered += part.text;
    }
    ends.push_back(rendered.size());
  }
  // There is no parent once no component is left or only the root is.
  auto has_parent = [&](std::size_t count) {
    return count > 0 && parts[count - 1].kind != ComponentKind::Root;
  };
  if (!has_parent(parts.size())) return path;
  std::size_t count = parts.size() - 1;
  // The system refuses a path of PATH_MAX bytes or more, and one holding a
  // NUL byte names nothing: such parents are passed over without a call.
  const std::size_t nul = rendered.find('\0');
  while (has_parent(count) && (ends[count] >= PATH_MAX || (nul != std::string::npos && ends[count] > nul))) {
    --count;
  }
  std::string existing = rendered.substr(0, ends[count]);
  while (!exists_no_follow(existing) && has_parent(count)) {
    --count;
    existing.resize(ends[count]);
  }
  return existing;
}

bool starts_with(std::string_view path, std::string_view base) {
  auto p = components(path);
  auto b = components(base);
  if (b.size() > p.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (!same_component(p[i], b[i])) return false;
  }
  return true;
}

std::string strip_prefix(std::string_view path, std::string_view base) {
  auto p = components(path);
  auto b = components(base);
  if (b.size() > p.size()) return std::string(path);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (!same_component(p[i], b[i])) return std::string(path);
  }
  std::string out;
  for (std::size_t i = b.size(); i < p.size(); ++i) {
    if (!out.empty()) out += '/';
    out += p[i].text;
  }
  return out;
}

std::string OsError::text() const {
  if (code == kNulByte) return "file name contained an unexpected NUL byte";
  return mcp::IoError::from_errno(code).text();
}

namespace {

/// The canonical form of `path` in three calls however deep it lies: the
/// place it names is opened (links followed) and the path the system holds for
/// it read back. Nothing when that cannot be had plainly (the open fails, the
/// answer is not an absolute path, the place was removed meanwhile): realpath
/// then decides, and gives the error.
std::optional<std::string> canonical_from_descriptor(const std::string& path) {
  if (path.empty()) return std::nullopt;
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char link[40];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link, target, sizeof target);
  ::close(fd);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof target) || target[0] != '/') return std::nullopt;
  std::string out(target, static_cast<std::size_t>(n));
  if (out.ends_with(" (deleted)")) return std::nullopt;
  return out;
}

}  // namespace

std::expected<std::string, OsError> canonicalize(const std::string& path) {
  if (has_nul(path)) return std::unexpected(OsError{OsError::kNulByte});
  if (auto known = canonical_from_descriptor(path)) return std::move(*known);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(OsError{errno});
  return std::string(resolved.get());
}

bool exists_no_follow(const std::string& path) {
  if (has_nul(path)) return false;
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace pelmora::paths
