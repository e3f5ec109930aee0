// git_diff, git_log and git_branch.

#include <git2.h>

#include <string_view>

#include "git_handle.hpp"
#include "git_error.hpp"
#include "git_server.hpp"
#include "utf8.hpp"

namespace tandrel {
namespace {

using corvel::json::Value;

// The buffer holds GIT_OID_HEXSZ hex digits plus the terminating NUL that git_oid_tostr writes,
// giving the full id as text.
std::string oid_text(const git_oid* id) {
  char text[GIT_OID_HEXSZ + 1];
  git_oid_tostr(text, sizeof text, id);
  return text;
}

// Appends one printed line of a patch: a prefix chosen by the line's origin,
// then its content when that is valid UTF-8.
int append_diff_line(const git_diff_delta*, const git_diff_hunk*, const git_diff_line* line,
                     void* payload) {
  // payload is the patch string that git_diff passes to git_diff_print, which hands it back on
  // every line.
  auto& patch = *static_cast<std::string*>(payload);
  switch (line->origin) {
    case GIT_DIFF_LINE_ADDITION: patch += '+'; break;
    case GIT_DIFF_LINE_DELETION: patch += '-'; break;
    case GIT_DIFF_LINE_CONTEXT: patch += ' '; break;
    // File headers, hunk headers, binary notes and end-of-file-newline markers get no prefix; only
    // their content, if valid UTF-8, is appended.
    case GIT_DIFF_LINE_FILE_HDR:
    case GIT_DIFF_LINE_HUNK_HDR:
    case GIT_DIFF_LINE_BINARY:
    case GIT_DIFF_LINE_CONTEXT_EOFNL:
    case GIT_DIFF_LINE_ADD_EOFNL:
    case GIT_DIFF_LINE_DEL_EOFNL: break;
    // An origin not listed above is printed like a context line, with a space in front.
    default: patch += ' '; break;
  }
  const std::string_view content(line->content, line->content_len);
  // Content that is not valid UTF-8 is dropped and only the prefix stays, so such bytes never
  // reach the JSON answer.
  if (is_valid_utf8(content)) patch += content;
  return 0;
}

// The tree of the commit HEAD points to; a null tree (the empty tree) when
// the current branch has no commit yet.
std::expected<TreePtr, int> head_tree(git_repository* repo) {
  git_reference* raw_head = nullptr;
  int rc = git_repository_head(&raw_head, repo);
  // An unborn branch is not a failure: the empty TreePtr makes git_diff_tree_to_tree compare
  // against the empty tree, so every staged file shows as added.
  if (rc == GIT_EUNBORNBRANCH) return TreePtr{};
  if (rc < 0) return std::unexpected(rc);
  RefPtr head(raw_head);
  git_object* raw_tree = nullptr;
  if (rc = git_reference_peel(&raw_tree, head.get(), GIT_OBJECT_TREE); rc < 0) {
    return std::unexpected(rc);
  }
  // Peeling with GIT_OBJECT_TREE yields a tree object, which is what the cast to git_tree relies
  // on.
  return TreePtr(reinterpret_cast<git_tree*>(raw_tree));
}

// Checks the tree of `target` out over the current HEAD without overwriting
// local changes that stand in the way.
int checkout_commit_tree(git_repository* repo, git_object* target) {
  git_checkout_options options;
  git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
  // With GIT_CHECKOUT_SAFE, files whose local changes would be overwritten make the checkout fail
  // instead of being replaced.
  options.checkout_strategy = GIT_CHECKOUT_SAFE;
  return git_checkout_tree(repo, target, &options);
}

}  // namespace

ToolOutcome GitServer::git_diff(const GitDiffArgs& args) {
  auto repo = open_repo();
  if (!repo) return std::unexpected(repo.error());

  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  // pathspec_text owns the bytes that options.pathspec points into through pathspec_entries, so it
  // must outlive the diff call below.
  std::string pathspec_text;
  char* pathspec_entries[1] = {nullptr};
  if (args.file) {
    // A NUL would cut the C string libgit2 reads, so such a file name fails before any diff is
    // made, with the same text libgit2 would give.
    if (has_nul(*args.file)) return std::unexpected(std::string("Failed to create diff: ") + kNulByteText);
    pathspec_text = *args.file;
    pathspec_entries[0] = pathspec_text.data();
    options.pathspec = git_strarray{pathspec_entries, 1};
  }

  ::git_diff* raw_diff = nullptr;
  if (args.staged) {
    // HEAD's tree (empty before the first commit) against the index's tree.
    auto old_tree = head_tree(repo->get());
    if (!old_tree) return std::unexpected("Failed to create diff: " + git_failure_text(old_tree.error()));
    git_index* raw_index = nullptr;
    if (int rc = git_repository_index(&raw_index, repo->get()); rc < 0) {
      return std::unexpected("Failed to create diff: " + git_failure_text(rc));
    }
    IndexPtr index(raw_index);
    git_oid index_tree_id;
    // Writing the index as a tree gives an object to compare with HEAD's tree; this stores tree
    // objects in the repository's object database.
    if (int rc = git_index_write_tree(&index_tree_id, index.get()); rc < 0) {
      return std::unexpected("Failed to create diff: " + git_failure_text(rc));
    }
    git_tree* raw_tree = nullptr;
    if (int rc = git_tree_lookup(&raw_tree, repo->get(), &index_tree_id); rc < 0) {
      return std::unexpected("Failed to create diff: " + git_failure_text(rc));
    }
    TreePtr new_tree(raw_tree);
    if (int rc = git_diff_tree_to_tree(&raw_diff, repo->get(), old_tree->get(), new_tree.get(), &options);
        rc < 0) {
      return std::unexpected("Failed to create diff: " + git_failure_text(rc));
    }
  } else if (int rc = git_diff_index_to_workdir(&raw_diff, repo->get(), nullptr, &options); rc < 0) {
    return std::unexpected("Failed to create diff: " + git_failure_text(rc));
  }
  DiffPtr diff(raw_diff);

  std::string patch;
  if (int rc = git_diff_print(diff.get(), GIT_DIFF_FORMAT_PATCH, append_diff_line, &patch); rc < 0) {
    return std::unexpected("Failed to generate diff: " + git_failure_text(rc));
  }
  // An empty patch answers the text "No changes" instead of an empty string.
  if (patch.empty()) return Value("No changes");
  return Value(patch);
}

ToolOutcome GitServer::git_log(const GitLogArgs& args) {
  auto repo = open_repo();
  if (!repo) return std::unexpected(repo.error());

  git_revwalk* raw_walk = nullptr;
  if (int rc = git_revwalk_new(&raw_walk, repo->get()); rc < 0) {
    return std::unexpected("Failed to create revwalk: " + git_failure_text(rc));
  }
  RevwalkPtr walk(raw_walk);
  if (int rc = git_revwalk_push_head(walk.get()); rc < 0) {
    return std::unexpected("Failed to push head: " + git_failure_text(rc));
  }
  // GIT_SORT_TIME orders the walk by commit time, newest first.
  if (int rc = git_revwalk_sorting(walk.get(), GIT_SORT_TIME); rc < 0) {
    return std::unexpected("Failed to set sorting: " + git_failure_text(rc));
  }

  std::string lines;
  Value entries = Value::array();
  // collected serves both as the count checked against args.limit and to put a line feed before
  // every oneline entry but the first.
  std::uint64_t collected = 0;
  while (true) {
    git_oid id;
    int rc = git_revwalk_next(&id, walk.get());
    if (rc == GIT_ITEROVER) break;
    // Enough collected: what the walk handed over is not looked at, a failure
    // included (a limit of 0 answers nothing even where history is damaged).
    if (collected >= args.limit) break;
    if (rc < 0) return std::unexpected("Failed to get oid: " + git_failure_text(rc));
    ::git_commit* raw_commit = nullptr;
    if (rc = git_commit_lookup(&raw_commit, repo->get(), &id); rc < 0) {
      return std::unexpected("Failed to find commit: " + git_failure_text(rc));
    }
    CommitPtr commit(raw_commit);
    const char* raw_message = git_commit_message(commit.get());
    const std::string_view message =
        raw_message != nullptr ? utf8_or_empty(raw_message) : std::string_view{};
    const std::string hash = oid_text(&id);
    if (args.oneline) {
      // Only the first line is kept; with no line feed, find gives npos and the whole message
      // stays. A carriage return is cut only when a line feed followed it, so "Fix\r\nbody" gives
      // "Fix" while "Fix\r" keeps its "\r".
      std::string_view first = message.substr(0, message.find('\n'));
      if (first.size() < message.size() && !first.empty() && first.back() == '\r') {
        first.remove_suffix(1);
      }
      if (collected > 0) lines += '\n';
      // The first seven hex digits form the short hash, for example "1a2b3c4 Add note".
      lines += hash.substr(0, 7);
      lines += ' ';
      lines += first;
    } else {
      const git_signature* author = git_commit_author(commit.get());
      const std::string_view name =
          author != nullptr && author->name != nullptr ? utf8_or_empty(author->name) : std::string_view{};
      // The full form keeps the whole hash, the commit time in seconds as git_commit_time returns
      // it, the author name and the whole message.
      entries.push_back(Value{{"hash", hash},
                              {"date", static_cast<std::int64_t>(git_commit_time(commit.get()))},
                              {"author", std::string(name)},
                              {"message", std::string(message)}});
    }
    ++collected;
  }
  // Oneline answers one string of line-feed-separated entries; otherwise an array, empty when
  // nothing was collected.
  if (args.oneline) return Value(lines);
  return entries;
}

ToolOutcome GitServer::git_branch(const GitBranchArgs& args) {
  auto repo = open_repo();
  if (!repo) return std::unexpected(repo.error());

  // create takes precedence: when it is set, checkout and list are not looked at, and the new
  // branch starts at HEAD's commit.
  if (args.create) {
    const std::string& name = *args.create;
    git_reference* raw_head = nullptr;
    if (int rc = git_repository_head(&raw_head, repo->get()); rc < 0) {
      return std::unexpected("Failed to get HEAD: " + git_failure_text(rc));
    }
    RefPtr head(raw_head);
    git_object* raw_commit = nullptr;
    if (int rc = git_reference_peel(&raw_commit, head.get(), GIT_OBJECT_COMMIT); rc < 0) {
      return std::unexpected("Failed to get HEAD commit: " + git_failure_text(rc));
    }
    ObjectPtr commit(raw_commit);
    // The NUL check comes after HEAD is read, so a repository with no commit reports the HEAD
    // failure instead.
    if (has_nul(name)) return std::unexpected(std::string("Failed to create branch: ") + kNulByteText);
    git_reference* raw_branch = nullptr;
    // With force 0, an existing branch of that name makes the create fail instead of moving that
    // branch.
    if (int rc = git_branch_create(&raw_branch, repo->get(), name.c_str(),
                                   reinterpret_cast<::git_commit*>(commit.get()), 0);
        rc < 0) {
      return std::unexpected("Failed to create branch: " + git_failure_text(rc));
    }
    RefPtr branch(raw_branch);
    // Work tree first, HEAD second: a checkout that fails leaves HEAD alone.
    if (int rc = checkout_commit_tree(repo->get(), commit.get()); rc < 0) {
      return std::unexpected("Failed to checkout files: " + git_failure_text(rc));
    }
    // HEAD is set through the new branch's full reference name, which git_reference_name gives as
    // refs/heads/{name}.
    if (int rc = git_repository_set_head(repo->get(), git_reference_name(branch.get())); rc < 0) {
      return std::unexpected("Failed to checkout branch: " + git_failure_text(rc));
    }
    return Value("Created and switched to branch: " + name);
  }

  if (args.checkout) {
    const std::string& name = *args.checkout;
    if (has_nul(name)) return std::unexpected(std::string("Failed to checkout branch: ") + kNulByteText);
    // Only local branches are found, since the name is looked up under refs/heads/; for example
    // "origin/main" becomes refs/heads/origin/main.
    const std::string ref_name = "refs/heads/" + name;
    git_reference* raw_branch = nullptr;
    if (int rc = git_reference_lookup(&raw_branch, repo->get(), ref_name.c_str()); rc < 0) {
      return std::unexpected("Failed to checkout branch: " + git_failure_text(rc));
    }
    RefPtr branch(raw_branch);
    git_object* raw_commit = nullptr;
    if (int rc = git_reference_peel(&raw_commit, branch.get(), GIT_OBJECT_COMMIT); rc < 0) {
      return std::unexpected("Failed to checkout branch: " + git_failure_text(rc));
    }
    ObjectPtr commit(raw_commit);
    if (int rc = checkout_commit_tree(repo->get(), commit.get()); rc < 0) {
      return std::unexpected("Failed to checkout files: " + git_failure_text(rc));
    }
    if (int rc = git_repository_set_head(repo->get(), ref_name.c_str()); rc < 0) {
      return std::unexpected("Failed to checkout branch: " + git_failure_text(rc));
    }
    return Value("Switched to branch: " + name);
  }

  // With neither create nor checkout set and list false, this text answers, not an error.
  if (!args.list) return Value("No branch operation specified");

  git_branch_iterator* raw_iter = nullptr;
  // GIT_BRANCH_ALL takes both local and remote-tracking branches, each listed under the short name
  // git_branch_name gives.
  if (int rc = git_branch_iterator_new(&raw_iter, repo->get(), GIT_BRANCH_ALL); rc < 0) {
    return std::unexpected("Failed to get branches: " + git_failure_text(rc));
  }
  BranchIterPtr iter(raw_iter);
  std::vector<std::string> names;
  std::string current;
  while (true) {
    git_reference* raw_ref = nullptr;
    git_branch_t type;
    int rc = git_branch_next(&raw_ref, &type, iter.get());
    if (rc == GIT_ITEROVER) break;
    if (rc < 0) return std::unexpected("Failed to get branch: " + git_failure_text(rc));
    RefPtr ref(raw_ref);
    const char* raw_name = nullptr;
    if (rc = git_branch_name(&raw_name, ref.get()); rc < 0) {
      return std::unexpected("Failed to get branch name: " + git_failure_text(rc));
    }
    std::string name(raw_name != nullptr ? utf8_or_empty(raw_name) : std::string_view{});
    // Only the branch HEAD points to is marked; with a detached HEAD, current stays empty.
    if (git_branch_is_head(ref.get()) == 1) current = name;
    names.push_back(std::move(name));
  }

  Value branches = Value::array();
  for (const auto& name : names) {
    branches.push_back(Value{{"current", name == current}, {"name", name}});
  }
  // Names appear twice, as the plain "all" list and as objects with a current flag, in iterator
  // order; "current" is empty when no branch matched HEAD.
  return Value{{"all", names}, {"branches", branches}, {"current", current}};
}

}  // namespace tandrel
