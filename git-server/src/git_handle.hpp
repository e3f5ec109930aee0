#pragma once
// Owning handles for libgit2 objects: each frees its object with the
// library's own free function when it goes out of scope, on every path.

#include <memory>

#include <git2.h>

namespace tandrel {

template <class T, void (*Free)(T*)>
struct GitFree {
  void operator()(T* p) const { Free(p); }
};

template <class T, void (*Free)(T*)>
using GitPtr = std::unique_ptr<T, GitFree<T, Free>>;

using RepoPtr = GitPtr<git_repository, git_repository_free>;
using RefPtr = GitPtr<git_reference, git_reference_free>;
using ObjectPtr = GitPtr<git_object, git_object_free>;
using CommitPtr = GitPtr<git_commit, git_commit_free>;
using TreePtr = GitPtr<git_tree, git_tree_free>;
using IndexPtr = GitPtr<git_index, git_index_free>;
using SignaturePtr = GitPtr<git_signature, git_signature_free>;
using StatusListPtr = GitPtr<git_status_list, git_status_list_free>;
using DiffPtr = GitPtr<git_diff, git_diff_free>;
using DiffStatsPtr = GitPtr<git_diff_stats, git_diff_stats_free>;
using RevwalkPtr = GitPtr<git_revwalk, git_revwalk_free>;
using BranchIterPtr = GitPtr<git_branch_iterator, git_branch_iterator_free>;
using RemotePtr = GitPtr<git_remote, git_remote_free>;

/// Makes sure libgit2 is initialised, once per process.
void ensure_libgit2();

}  // namespace tandrel
