/*
 * Builds the failure text for libgit2 calls. The overload that takes only a code reads the
 * thread's last libgit2 error. It hands that error's message and class, with the code, to the
 * three-part overload. That overload appends a class name for classes 1 to 34 and a code name for
 * the codes code_name knows. Either suffix is left out when its number falls outside those tables.
 */
#include "git_error.hpp"

#include <git2.h>

#include <array>
#include <string_view>

namespace tandrel {
namespace {

// Class names by class number 1..34.
constexpr std::array<std::string_view, 35> kClassNames = {
    "",          "NoMemory", "Os",        "Invalid",  "Reference", "Zlib",     "Repository",
    "Config",    "Regex",    "Odb",       "Index",    "Object",    "Net",      "Tag",
    "Tree",      "Indexer",  "Ssl",       "Submodule", "Thread",   "Stash",    "Checkout",
    "FetchHead", "Merge",    "Ssh",       "Filter",   "Revert",    "Callback", "CherryPick",
    "Describe",  "Rebase",   "Filesystem", "Patch",   "Worktree",  "Sha1",     "Http"};

// Codes -3 to -22 and -33 to -37 have names; any other code, positive ones included, yields an
// empty view and so adds no code suffix.
std::string_view code_name(int code) {
  switch (code) {
    case -3: return "NotFound";
    case -4: return "Exists";
    case -5: return "Ambiguous";
    case -6: return "BufSize";
    case -7: return "User";
    case -8: return "BareRepo";
    case -9: return "UnbornBranch";
    case -10: return "Unmerged";
    case -11: return "NotFastForward";
    case -12: return "InvalidSpec";
    case -13: return "Conflict";
    case -14: return "Locked";
    case -15: return "Modified";
    case -16: return "Auth";
    case -17: return "Certificate";
    case -18: return "Applied";
    case -19: return "Peel";
    case -20: return "Eof";
    case -21: return "Invalid";
    case -22: return "Uncommitted";
    case -33: return "HashsumMismatch";
    case -34: return "IndexDirty";
    case -35: return "ApplyFail";
    case -36: return "Owner";
    case -37: return "Timeout";
    default: return {};
  }
}

}  // namespace

std::string git_failure_text(const std::string& message, int klass, int code) {
  std::string text = message;
  // Entry 0 of kClassNames is empty, and the bounds check keeps class 0 out; for example, klass 6
  // appends "; class=Repository (6)".
  if (klass >= 1 && klass <= 34) {
    text += "; class=";
    text += kClassNames[static_cast<std::size_t>(klass)];
    text += " (" + std::to_string(klass) + ")";
  }
  // For example, message "x" with klass 0 and code -3 gives "x; code=NotFound (-3)".
  if (auto name = code_name(code); !name.empty()) {
    text += "; code=";
    text += name;
    text += " (" + std::to_string(code) + ")";
  }
  return text;
}

std::string git_failure_text(int code) {
  const git_error* last = git_error_last();
  // With no last error recorded, a fixed message is used with class 0, so only the code suffix can
  // follow it.
  if (last == nullptr || last->message == nullptr) {
    return git_failure_text("libgit2 reported no error message", 0, code);
  }
  return git_failure_text(last->message, last->klass, code);
}

}  // namespace tandrel
