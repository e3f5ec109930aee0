// A child process indexes and commits in a loop and is killed (SIGKILL) at
// random moments; after each kill the index must open and hold exactly the
// documents of a commit the child completed.

#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "indexer/index_writer_test_util.hpp"

namespace sarvik {
namespace {

using testing::full_scan;
using testing::reopen;
using testing::SegmentFixture;
using testing::titled;
using testing::TitleRank;

constexpr int kKills = 16;
constexpr std::uint64_t kDocsPerCommit = 5;

std::string title_of(std::uint64_t i) { return "doc " + std::to_string(i); }

std::vector<TitleRank> first_documents(std::uint64_t count) {
  std::vector<TitleRank> docs;
  for (std::uint64_t i = 0; i < count; ++i) docs.emplace_back(title_of(i), i);
  std::sort(docs.begin(), docs.end());
  return docs;
}

// Writes "P <n>\n" before a commit of n documents and "C <n>\n" after it.
[[noreturn]] void child_loop(const std::filesystem::path& path, int report_fd) {
  auto report = [&](char kind, std::uint64_t count) {
    const std::string line = std::string(1, kind) + " " + std::to_string(count) + "\n";
    if (::write(report_fd, line.data(), line.size()) < 0) ::_exit(3);
  };
  auto index = reopen(path);
  if (!index) ::_exit(1);
  std::uint64_t count = full_scan(*index).size();
  // One worker: fewer segment files, so commits (bound by the file syncs) come quicker.
  auto lock = index->directory().acquire_lock(INDEX_WRITER_LOCK);
  if (!lock) ::_exit(2);
  auto writer = IndexWriter::create(*index, 1, kMemoryBudgetNumBytesMin, std::move(*lock));
  if (!writer) ::_exit(2);
  for (;;) {
    for (std::uint64_t i = 0; i < kDocsPerCommit; ++i) {
      if (!writer->add_document(titled(title_of(count + i), count + i))) ::_exit(4);
    }
    report('P', count + kDocsPerCommit);
    if (!writer->commit()) ::_exit(5);
    count += kDocsPerCommit;
    report('C', count);
  }
}

TEST(CrashSafetyTest, KilledWriterLeavesTheLastCommit) {
  SegmentFixture fixture;
  std::mt19937 random(42);
  std::uniform_int_distribution<int> delay_ms(0, 400);
  std::uint64_t committed = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      child_loop(fixture.dir().path(), fds[1]);
    }
    ::close(fds[1]);
    // The kill falls at a random moment after the child's first commit began;
    // every fourth one after its first commit ended, so that some commits
    // complete however slowly a loaded machine syncs files.
    const char wait_for = kill % 4 == 3 ? 'C' : 'P';
    std::string reports;
    char buffer[256];
    while (reports.find(wait_for) == std::string::npos) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      reports.append(buffer, static_cast<std::size_t>(n));
    }
    ::usleep(static_cast<useconds_t>(delay_ms(random)) * 1000);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);

    for (ssize_t n = 0; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) reports.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    std::uint64_t pending = committed;
    std::size_t pos = 0;
    while (pos < reports.size()) {
      const std::size_t end = reports.find('\n', pos);
      if (end == std::string::npos) break;
      const std::uint64_t n = std::stoull(reports.substr(pos + 2, end - pos - 2));
      (reports[pos] == 'C' ? committed : pending) = n;
      pos = end + 1;
    }

    auto index = reopen(fixture.dir().path());
    ASSERT_TRUE(index.has_value()) << index.error().to_string();
    const std::vector<TitleRank> found = full_scan(*index);
    // The commit under way when the child died may or may not have landed.
    if (found.size() == pending && pending > committed) committed = pending;
    ASSERT_EQ(found, first_documents(committed)) << "after kill " << kill;
  }
  // Some commits completed between the kills.
  EXPECT_GT(committed, 0U);
}

}  // namespace
}  // namespace sarvik
