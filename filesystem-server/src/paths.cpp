#include "paths.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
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

std::string render(const std::vector<Component>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (parts[i].kind == ComponentKind::Root) {
      out.assign(1, '/');
      continue;
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out += parts[i].text;
  }
  return out;
}

bool same_component(const Component& a, const Component& b) {
  return a.kind == b.kind && (a.kind != ComponentKind::Normal || a.text == b.text);
}

}  // namespace

std::optional<std::string> parent(std::string_view path) {
  auto parts = components(path);
  if (parts.empty() || parts.back().kind == ComponentKind::Root) return std::nullopt;
  return render(parts, parts.size() - 1);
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

std::expected<std::string, OsError> canonicalize(const std::string& path) {
  if (has_nul(path)) return std::unexpected(OsError{OsError::kNulByte});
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
