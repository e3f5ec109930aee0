// git_status, git_add and git_commit.

#include <git2.h>
#include <sys/stat.h>

#include <cstring>
#include <string_view>

#include "git_handle.hpp"
#include "git_error.hpp"
#include "git_server.hpp"
#include "utf8.hpp"

namespace tandrel {
namespace {

using corvel::json::Value;

// Failure texts of paths that git_add refuses before libgit2 reads them.
constexpr const char* kBeyondLinkText = "path is beyond a symbolic link";
constexpr const char* kNotRegularText = "path is not a regular file";

// Why `path` (relative to the work tree) cannot be staged, or nullptr. A
// leading component that is a symbolic link would have the file read through
// the link, wherever it leads (the last component may be a link: it is staged
// as one). A FIFO, socket or device would have libgit2 wait on it for ever.
// A path that does not exist, or leads through a file, is libgit2's to refuse.
const char* unstageable(git_repository* repo, std::string_view path) {
  // A bare repository has no work tree, so there is nothing on disk to check and the path is left
  // to libgit2.
  const char* work_tree = git_repository_workdir(repo);
  if (work_tree == nullptr) return nullptr;
  std::string prefix = work_tree;  // ends with "/"
  std::size_t start = 0;
  // Walks each leading component in turn, for "a/b/c.md" first "a" and then "a/b", with lstat so
  // that a link is seen as a link rather than followed; the part after the last slash is checked
  // after the loop.
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       start = slash + 1, slash = path.find('/', start)) {
    const std::string_view part = path.substr(start, slash - start);
    // Empty components from doubled or leading slashes, and ".", add nothing to the prefix, so
    // "a//./b" checks only "a" and then "b".
    if (part.empty() || part == ".") continue;
    prefix.append(part);
    struct stat st{};
    // A component that does not exist is not refused here; libgit2 reports the failure when it
    // tries to add the path.
    if (::lstat(prefix.c_str(), &st) != 0) return nullptr;
    if (S_ISLNK(st.st_mode)) return kBeyondLinkText;
    // A regular file in the middle of the path cannot contain the rest of it, and libgit2 refuses
    // that path.
    if (!S_ISDIR(st.st_mode)) return nullptr;
    prefix += '/';
  }
  // `start` now indexes the last component, which is checked with lstat too, so a final symbolic
  // link is reported as a link (not special) and staged as one.
  prefix.append(path.substr(start));
  struct stat st{};
  if (::lstat(prefix.c_str(), &st) != 0) return nullptr;
  const bool special = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) ||
                       S_ISBLK(st.st_mode);
  return special ? kNotRegularText : nullptr;
}

// The reference HEAD resolves to; null when HEAD cannot be read.
RefPtr read_head(git_repository* repo) {
  git_reference* raw = nullptr;
  // Fails when HEAD cannot be resolved, for instance in a repository with no commit yet.
  if (git_repository_head(&raw, repo) < 0) return nullptr;
  return RefPtr(raw);
}

// Short name of the branch `head` (from read_head) points to, or nullopt when
// there is none or the name is not UTF-8.
std::optional<std::string> head_shorthand(git_reference* head) {
  if (head == nullptr) return std::nullopt;
  const char* name = git_reference_shorthand(head);
  if (name == nullptr || !is_valid_utf8(name)) return std::nullopt;
  return std::string(name);
}

// Commits `head` (from read_head) is ahead of and behind "origin/{branch}"; 0
// and 0 whenever any part cannot be read.
std::pair<std::size_t, std::size_t> ahead_behind(git_repository* repo, git_reference* head) {
  const std::optional<std::string> short_name = head_shorthand(head);
  if (!short_name) return {0, 0};
  // The comparison is always with the "origin" remote-tracking branch of the same name, not with a
  // configured upstream: for "main" it looks up "origin/main".
  const std::string upstream_name = "origin/" + *short_name;
  git_reference* raw = nullptr;
  if (git_branch_lookup(&raw, repo, upstream_name.c_str(), GIT_BRANCH_REMOTE) < 0) return {0, 0};
  RefPtr upstream(raw);

  // git_reference_target gives null for a symbolic reference; either side missing gives the 0 and
  // 0 result.
  const git_oid* local_id = git_reference_target(head);
  const git_oid* upstream_id = git_reference_target(upstream.get());
  if (local_id == nullptr || upstream_id == nullptr) return {0, 0};
  std::size_t ahead = 0, behind = 0;
  if (git_graph_ahead_behind(&ahead, &behind, repo, local_id, upstream_id) < 0) return {0, 0};
  return {ahead, behind};
}

}  // namespace

ToolOutcome GitServer::git_status() {
  auto repo = open_repo();
  if (!repo) return std::unexpected(repo.error());

  git_status_options options;
  git_status_options_init(&options, GIT_STATUS_OPTIONS_VERSION);
  // Untracked files are listed; ignored files are not requested.
  options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED;

  git_status_list* raw_list = nullptr;
  if (int rc = git_status_list_new(&raw_list, repo->get(), &options); rc < 0) {
    return std::unexpected("Failed to get status: " + git_failure_text(rc));
  }
  StatusListPtr list(raw_list);

  // HEAD is read once: for the branch name and for the upstream comparison.
  const RefPtr head = read_head(repo->get());
  // The branch is empty when HEAD cannot be read, for example before the first commit.
  const std::string branch = head_shorthand(head.get()).value_or("");

  Value staged = Value::array(), modified = Value::array(), created = Value::array(),
        deleted = Value::array(), renamed = Value::array(), untracked = Value::array(),
        conflicted = Value::array();
  const std::size_t count = git_status_list_entrycount(list.get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_status_entry* entry = git_status_byindex(list.get(), i);
    if (entry == nullptr) continue;
    // A staged change takes precedence over a work-tree change for the path; old_file.path is
    // used, so a renamed file is listed under its old name.
    const git_diff_delta* delta =
        entry->head_to_index != nullptr ? entry->head_to_index : entry->index_to_workdir;
    const char* raw_path = delta != nullptr ? delta->old_file.path : nullptr;
    const std::string path(raw_path != nullptr ? utf8_or_empty(raw_path) : std::string_view{});
    const unsigned flags = entry->status;
    // The flags are tested independently, so one entry can land in several lists: a file staged
    // and then edited again appears in both "staged" and "modified".
    if (flags & GIT_STATUS_INDEX_NEW) staged.push_back(path);
    if (flags & GIT_STATUS_INDEX_MODIFIED) staged.push_back(path);
    if (flags & GIT_STATUS_INDEX_DELETED) staged.push_back(path);
    if (flags & GIT_STATUS_INDEX_RENAMED) {
      staged.push_back(path);
      renamed.push_back(path);
    }
    // A new work-tree file is reported twice, as "untracked" and as "created".
    if (flags & GIT_STATUS_WT_NEW) {
      untracked.push_back(path);
      created.push_back(path);
    }
    if (flags & GIT_STATUS_WT_MODIFIED) modified.push_back(path);
    if (flags & GIT_STATUS_WT_DELETED) deleted.push_back(path);
    if (flags & GIT_STATUS_CONFLICTED) conflicted.push_back(path);
  }

  // With no matching "origin" branch both counts are 0, the same as being level with it.
  const auto [ahead, behind] = ahead_behind(repo->get(), head.get());
  return Value{{"ahead", ahead},         {"behind", behind},       {"branch", branch},
               {"conflicted", conflicted}, {"created", created},   {"deleted", deleted},
               {"modified", modified},   {"renamed", renamed},     {"staged", staged},
               {"untracked", untracked}};
}

ToolOutcome GitServer::git_add(const GitAddArgs& args) {
  auto repo = open_repo();
  if (!repo) return std::unexpected(repo.error());

  git_index* raw_index = nullptr;
  if (int rc = git_repository_index(&raw_index, repo->get()); rc < 0) {
    return std::unexpected("Failed to get index: " + git_failure_text(rc));
  }
  IndexPtr index(raw_index);

  for (const std::string& file : args.files) {
    // "." stages everything matching "*" through git_index_add_all, which skips ignored files
    // under GIT_INDEX_ADD_DEFAULT; the link and special-file checks below are not applied to it.
    if (file == ".") {
      // git_strarray takes non-const char pointers, so the pattern is copied into a writable
      // array.
      char pattern[] = "*";
      char* patterns[] = {pattern};
      git_strarray pathspec{patterns, 1};
      if (int rc = git_index_add_all(index.get(), &pathspec, GIT_INDEX_ADD_DEFAULT, nullptr, nullptr);
          rc < 0) {
        return std::unexpected("Failed to add all files: " + git_failure_text(rc));
      }
      continue;
    }
    // The NUL check comes before c_str, which would end the path at the NUL and name a different
    // file.
    if (has_nul(file)) return std::unexpected("Failed to add file " + file + ": " + kNulByteText);
    if (const char* refusal = unstageable(repo->get(), file)) {
      return std::unexpected("Failed to add file " + file + ": " + refusal);
    }
    if (int rc = git_index_add_bypath(index.get(), file.c_str()); rc < 0) {
      return std::unexpected("Failed to add file " + file + ": " + git_failure_text(rc));
    }
  }

  // The on-disk index changes only here, after every file was added; an earlier failure returns
  // before this, leaving the index file as it was.
  if (int rc = git_index_write(index.get()); rc < 0) {
    return std::unexpected("Failed to write index: " + git_failure_text(rc));
  }

  // The reply echoes the request as given: ["a.md", "."] gives "Staged files: a.md, .".
  std::string text = "Staged files: ";
  for (std::size_t i = 0; i < args.files.size(); ++i) {
    if (i > 0) text += ", ";
    text += args.files[i];
  }
  return Value(text);
}

ToolOutcome GitServer::git_commit(const GitCommitArgs& args) {
  auto repo = open_repo();
  if (!repo) return std::unexpected(repo.error());

  git_signature* raw_sig = nullptr;
  // The default signature comes from the repository's configuration; without a configured user
  // name and email this fails before anything is written.
  if (int rc = git_signature_default(&raw_sig, repo->get()); rc < 0) {
    return std::unexpected("Failed to get signature: " + git_failure_text(rc));
  }
  SignaturePtr signature(raw_sig);

  git_index* raw_index = nullptr;
  if (int rc = git_repository_index(&raw_index, repo->get()); rc < 0) {
    return std::unexpected("Failed to get index: " + git_failure_text(rc));
  }
  IndexPtr index(raw_index);

  git_oid tree_id;
  // The tree is written from the current index, so the commit records exactly what is staged.
  if (int rc = git_index_write_tree(&tree_id, index.get()); rc < 0) {
    return std::unexpected("Failed to write tree: " + git_failure_text(rc));
  }
  git_tree* raw_tree = nullptr;
  if (int rc = git_tree_lookup(&raw_tree, repo->get(), &tree_id); rc < 0) {
    return std::unexpected("Failed to find tree: " + git_failure_text(rc));
  }
  TreePtr tree(raw_tree);

  CommitPtr parent;
  git_reference* raw_head = nullptr;
  // When HEAD cannot be read, as before the first commit, the commit is made with no parent.
  if (git_repository_head(&raw_head, repo->get()) == 0) {
    RefPtr head(raw_head);
    git_object* raw_parent = nullptr;
    if (int rc = git_reference_peel(&raw_parent, head.get(), GIT_OBJECT_COMMIT); rc < 0) {
      return std::unexpected("Failed to get parent commit: " + git_failure_text(rc));
    }
    // The object was peeled to GIT_OBJECT_COMMIT, so it is a commit and the cast is sound.
    parent.reset(reinterpret_cast<::git_commit*>(raw_parent));
  }

  if (has_nul(args.message)) return std::unexpected(std::string("Failed to create commit: ") + kNulByteText);
  // With no parent the array holds a null pointer, but the parent count passed is 0 so it is never
  // read.
  const ::git_commit* parents[] = {parent.get()};
  git_oid commit_id;
  // Passing "HEAD" as the reference to update moves the branch HEAD points to, creating it on the
  // first commit.
  if (int rc = git_commit_create(&commit_id, repo->get(), "HEAD", signature.get(), signature.get(),
                                 nullptr, args.message.c_str(), tree.get(), parent ? 1 : 0,
                                 parents);
      rc < 0) {
    return std::unexpected("Failed to create commit: " + git_failure_text(rc));
  }

  // The commit exists and the branch has moved: nothing below may fail the
  // tool, lookups that fail fall back to "main" and zero counts.
  const std::string branch = head_shorthand(read_head(repo->get()).get()).value_or("main");

  std::size_t changes = 0, insertions = 0, deletions = 0;
  git_tree* raw_parent_tree = nullptr;
  // For a root commit, or when the parent's tree cannot be read, changes and insertions are the
  // count of top-level tree entries, not of lines: files "a.md" and "notes/b.md" give 2 for the
  // file and the directory, and deletions stay 0.
  if (!parent || git_commit_tree(&raw_parent_tree, parent.get()) < 0) {
    changes = insertions = git_tree_entrycount(tree.get());
  } else {
    TreePtr parent_tree(raw_parent_tree);
    ::git_diff* raw_diff = nullptr;
    // A failed diff or stats call leaves all three counts at 0.
    if (git_diff_tree_to_tree(&raw_diff, repo->get(), parent_tree.get(), tree.get(), nullptr) == 0) {
      DiffPtr diff(raw_diff);
      git_diff_stats* raw_stats = nullptr;
      if (git_diff_get_stats(&raw_stats, diff.get()) == 0) {
        DiffStatsPtr stats(raw_stats);
        changes = git_diff_stats_files_changed(stats.get());
        insertions = git_diff_stats_insertions(stats.get());
        deletions = git_diff_stats_deletions(stats.get());
      }
    }
  }

  // GIT_OID_HEXSZ hex digits plus the terminating NUL.
  char id_text[GIT_OID_HEXSZ + 1];
  git_oid_tostr(id_text, sizeof id_text, &commit_id);
  return Value{{"branch", branch},
               {"commit", std::string(id_text)},
               {"summary", Value{{"changes", changes}, {"deletions", deletions}, {"insertions", insertions}}}};
}

}  // namespace tandrel
