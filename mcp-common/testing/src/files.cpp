/*
 * Provides file-system helpers for tests. Every filesystem call uses the error_code form, and
 * problems are reported with ADD_FAILURE instead of thrown, so the test keeps running. TempDir
 * creates its folder with mkdtemp. Its destructor first restores owner rights throughout the tree
 * with make_removable, because remove_all cannot empty folders the test made unreadable.
 */
#include "mcp/testing/files.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <gtest/gtest.h>

namespace mcp::testing {
namespace fs = std::filesystem;
namespace {

/// Gives the owner full rights on every folder under `dir` (links not
/// followed), so that a test that took rights away cannot block the clean-up.
void make_removable(const fs::path& dir) {
  std::error_code ec;
  // Rights are added to this folder before listing it, since an unreadable folder could not be
  // iterated. Errors are ignored so the clean-up tries as much as it can.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // Links to folders are skipped, so rights outside the temporary tree are never changed.
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) make_removable(it->path());
  }
}

}  // namespace

TempDir::TempDir() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "corvel-test-XXXXXX").string();
  // mkdtemp replaces the X's in place. On failure path_ stays empty, and the destructor then does
  // nothing.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary folder from " << pattern << ": " << std::strerror(errno);
    return;
  }
  path_ = fs::path(pattern);
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  make_removable(path_);
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (ec) ADD_FAILURE() << "cannot remove the temporary folder " << path_ << ": " << ec.message();
}

// A `relative` that is absolute replaces the whole path, as std::filesystem's operator/ does: "/x"
// gives "/x".
fs::path TempDir::operator/(std::string_view relative) const { return path_ / fs::path(relative); }

void write_file(const fs::path& file, std::string_view content) {
  if (file.has_parent_path()) make_dirs(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing before the check makes a failed flush count as a write failure.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << file;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << file;
    return {};
  }
  std::ostringstream content;
  // Reads the file's bytes unchanged because it was opened in binary mode.
  content << in.rdbuf();
  return content.str();
}

void make_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) ADD_FAILURE() << "cannot create the folder " << dir << ": " << ec.message();
}

void make_symlink(const fs::path& target, const fs::path& link) {
  if (link.has_parent_path()) make_dirs(link.parent_path());
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  if (ec) ADD_FAILURE() << "cannot create the link " << link << " -> " << target << ": " << ec.message();
}

}  // namespace mcp::testing
