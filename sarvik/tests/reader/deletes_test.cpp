// Deletes through the index writer, end to end: a term query's weight as the
// target, queued between added documents, applied to the segments being
// written and to committed ones, then seen by a reader after the commit.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "indexer/index_writer_test_util.hpp"
#include "sarvik/collector/top_docs.hpp"
#include "sarvik/index/index_meta.hpp"
#include "sarvik/query/term/term_query.hpp"
#include "sarvik/query/weight_delete_target.hpp"
#include "sarvik/reader/index_reader.hpp"

namespace sarvik {
namespace {

using testing::full_scan;
using testing::kTitle;
using testing::reopen;
using testing::SegmentFixture;
using testing::titled;
using testing::TitleRank;
using testing::writer_with;

constexpr std::size_t kBudget = 50'000'000;

Term title_term(std::string_view word) { return Term::from_field_text(kTitle, word); }

// The stored titles of the documents a search for `word` returns, sorted,
// and the query's count, which must agree.
std::vector<std::string> titles_found(const Searcher& searcher, std::string_view word) {
  const TermQuery query(title_term(word), IndexRecordOption::WithFreqs);
  auto top = TopDocs::with_limit(1000);
  EXPECT_TRUE(top.has_value());
  auto hits = searcher.search(query, *top);
  EXPECT_TRUE(hits.has_value()) << hits.error().to_string();
  std::vector<std::string> titles;
  if (!hits) return titles;
  for (const auto& [score, address] : *hits) {
    auto doc = searcher.fetch_document(address);
    EXPECT_TRUE(doc.has_value()) << doc.error().to_string();
    if (doc) titles.emplace_back(doc->get_first(kTitle)->as_value().as_str().value_or(""));
  }
  std::ranges::sort(titles);
  auto count = query.count(searcher);
  EXPECT_TRUE(count.has_value());
  if (count) {
    EXPECT_EQ(*count, titles.size()) << word;
  }
  return titles;
}

// The committed segments of the index in `path`, read as another process would.
std::vector<SegmentMeta> committed_segments(const std::filesystem::path& path) {
  auto index = reopen(path);
  EXPECT_TRUE(index.has_value()) << index.error().to_string();
  if (!index) return {};
  auto metas = index->load_metas();
  EXPECT_TRUE(metas.has_value());
  return metas ? metas->segments : std::vector<SegmentMeta>{};
}

using Strings = std::vector<std::string>;

TEST(Deletes, ASegmentBeingWrittenLosesOnlyTheDocumentsAddedBeforeTheDelete) {
  SegmentFixture fixture;
  Opstamp commit_opstamp = 0;
  {
    IndexWriter writer = writer_with(fixture.index(), 1);
    ASSERT_TRUE(writer.add_document(titled("red fox", 1)));
    ASSERT_TRUE(writer.add_document(titled("blue fox", 2)));
    ASSERT_TRUE(writer.add_document(titled("red dog", 3)));
    auto deleted = delete_term(writer, title_term("red"));
    ASSERT_TRUE(deleted.has_value()) << deleted.error().to_string();
    EXPECT_EQ(*deleted, 3U);
    ASSERT_TRUE(writer.add_document(titled("red cat", 4)));  // after the delete: kept
    auto committed = writer.commit();
    ASSERT_TRUE(committed.has_value()) << committed.error().to_string();
    commit_opstamp = *committed;
  }
  // One segment, written with the delete already queued; the commit records
  // its in-memory deletes in a ".del" file.
  const std::vector<SegmentMeta> segments = committed_segments(fixture.dir().path());
  ASSERT_EQ(segments.size(), 1U);
  EXPECT_EQ(segments[0].max_doc(), 4U);
  ASSERT_TRUE(segments[0].deletes().has_value());
  EXPECT_EQ(*segments[0].deletes(), (DeleteMeta{2, commit_opstamp}));
  EXPECT_TRUE(std::filesystem::exists(fixture.dir() / segments[0].relative_path(SegmentFileKind::DeleteBitSetFile)));

  auto index = reopen(fixture.dir().path());
  ASSERT_TRUE(index.has_value());
  auto reader = index_reader(*index);
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  auto searcher = reader->searcher();
  EXPECT_EQ(titles_found(*searcher, "red"), (Strings{"red cat"}));
  EXPECT_EQ(titles_found(*searcher, "fox"), (Strings{"blue fox"}));
  EXPECT_EQ(titles_found(*searcher, "dog"), Strings{});
  EXPECT_EQ(full_scan(*index), (std::vector<TitleRank>{{"blue fox", 2}, {"red cat", 4}}));
}

TEST(Deletes, ACommittedSegmentGetsADeleteFileAndSearchesStopReturningItsDocuments) {
  SegmentFixture fixture;
  IndexWriter writer = writer_with(fixture.index(), 1);
  for (const auto& [title, rank] : std::vector<TitleRank>{{"red fox", 1}, {"blue fox", 2}, {"red dog", 3}}) {
    ASSERT_TRUE(writer.add_document(titled(title, rank)));
  }
  ASSERT_TRUE(writer.commit());
  const std::vector<SegmentMeta> first = committed_segments(fixture.dir().path());
  ASSERT_EQ(first.size(), 1U);
  EXPECT_FALSE(first[0].deletes().has_value());

  auto reader = IndexReaderBuilder(fixture.index()).reload_policy(ReaderReloadMode::Manual).try_into();
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  const auto before = reader->searcher();
  EXPECT_EQ(titles_found(*before, "red"), (Strings{"red dog", "red fox"}));

  ASSERT_TRUE(delete_term(writer, title_term("red")));
  ASSERT_TRUE(writer.add_document(titled("red cat", 4)));
  // Nothing changes before the commit.
  ASSERT_TRUE(reader->reload());
  EXPECT_EQ(titles_found(*reader->searcher(), "red"), (Strings{"red dog", "red fox"}));
  auto committed = writer.commit();
  ASSERT_TRUE(committed.has_value()) << committed.error().to_string();

  const std::vector<SegmentMeta> second = committed_segments(fixture.dir().path());
  ASSERT_EQ(second.size(), 2U);
  const auto old = std::ranges::find_if(second, [&](const SegmentMeta& m) { return m.id() == first[0].id(); });
  ASSERT_NE(old, second.end());
  ASSERT_TRUE(old->deletes().has_value());
  EXPECT_EQ(*old->deletes(), (DeleteMeta{2, *committed}));
  const std::string del_name = first[0].id().uuid_string() + "." + std::to_string(*committed) + ".del";
  EXPECT_EQ(old->relative_path(SegmentFileKind::DeleteBitSetFile), del_name);
  EXPECT_TRUE(std::filesystem::exists(fixture.dir() / del_name));
  for (const SegmentMeta& meta : second) {
    if (meta.id() != first[0].id()) {
      EXPECT_FALSE(meta.deletes().has_value());
    }
  }

  ASSERT_TRUE(reader->reload());
  const auto after = reader->searcher();
  EXPECT_EQ(titles_found(*after, "red"), (Strings{"red cat"}));
  EXPECT_EQ(titles_found(*after, "fox"), (Strings{"blue fox"}));
  // The searcher taken before keeps its view.
  EXPECT_EQ(titles_found(*before, "red"), (Strings{"red dog", "red fox"}));
}

// Random documents and deletes, added from one thread to a writer with
// several workers and committed every 60 documents (so that deletes meet
// both committed segments and segments being written): a document is gone
// exactly when a delete of one of its words came after it.
TEST(Deletes, RandomDeletesMatchAPlainModel) {
  for (const std::uint32_t seed : {1U, 2U}) {
    SegmentFixture fixture;
    std::mt19937 random(seed);
    const std::vector<std::string> words{"w0", "w1", "w2", "w3", "w4", "w5", "w6", "w7"};
    std::map<std::uint64_t, std::string> alive;  // rank -> title
    {
      IndexWriter writer = writer_with(fixture.index(), 3);
      for (std::uint64_t rank = 1; rank <= 200; ++rank) {
        if (random() % 100 < 8) {
          const std::string& word = words[random() % words.size()];
          ASSERT_TRUE(delete_term(writer, title_term(word)));
          std::erase_if(alive, [&](const auto& entry) {
            return (" " + entry.second + " ").find(" " + word + " ") != std::string::npos;
          });
        }
        if (rank % 60 == 0) {
          ASSERT_TRUE(writer.commit());
        }
        const std::string title = words[random() % words.size()] + " " + words[random() % words.size()];
        ASSERT_TRUE(writer.add_document(titled(title, rank)));
        alive[rank] = title;
      }
      ASSERT_TRUE(writer.commit());
    }
    std::vector<TitleRank> expected;
    for (const auto& [rank, title] : alive) expected.emplace_back(title, rank);
    std::ranges::sort(expected);
    auto index = reopen(fixture.dir().path());
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(full_scan(*index), expected) << "seed " << seed;

    auto reader = index_reader(*index);
    ASSERT_TRUE(reader.has_value());
    for (const std::string& word : words) {
      Strings titles;
      for (const auto& [rank, title] : alive) {
        if ((" " + title + " ").find(" " + word + " ") != std::string::npos) titles.push_back(title);
      }
      std::ranges::sort(titles);
      EXPECT_EQ(titles_found(*reader->searcher(), word), titles) << "seed " << seed << " word " << word;
    }
  }
}

// Commits from one thread while others add documents and delete them: each
// commit swaps the queue and restarts the workers while adds and deletes go
// on (the old workers finishing their segments meanwhile), and merges of the
// committed segments run beside. A document is gone exactly when a delete of
// it took a later opstamp than its add.
TEST(Deletes, CommitsRacingAddsAndDeletesLoseNoDelete) {
  constexpr std::uint64_t kThreads = 4;
  constexpr std::size_t kCommits = 8;
  // Each thread adds this many documents per commit, then waits for the next
  // one to start, so that every commit meets adds and deletes.
  constexpr std::uint64_t kDocsPerCommit = 40;
  for (const std::uint32_t seed : {1U, 2U}) {
    SegmentFixture fixture;
    // Per thread: (rank, opstamp) of its adds, and of its deletes.
    std::vector<std::vector<std::pair<std::uint64_t, Opstamp>>> adds(kThreads);
    std::vector<std::vector<std::pair<std::uint64_t, Opstamp>>> deletes(kThreads);
    std::atomic<bool> failed = false;
    std::atomic<std::size_t> commits = 0;
    {
      IndexWriter writer = writer_with(fixture.index(), 3);
      std::vector<std::thread> adders;
      for (std::uint64_t t = 0; t < kThreads; ++t) {
        adders.emplace_back([&, t] {
          std::mt19937 random(seed * 100 + static_cast<std::uint32_t>(t));
          const auto remove = [&](std::uint64_t rank) {
            auto deleted = delete_term(writer, title_term("d" + std::to_string(rank)));
            if (deleted) deletes[t].emplace_back(rank, *deleted);
            failed = failed || !deleted;
          };
          for (std::uint64_t i = 0; i < kCommits * kDocsPerCommit; ++i) {
            for (std::size_t seen = commits.load(); seen < i / kDocsPerCommit; seen = commits.load()) {
              commits.wait(seen);
            }
            // Ranks t, t + kThreads, t + 2 kThreads, ...: one owner each.
            const std::uint64_t rank = i * kThreads + t;
            auto added = writer.add_document(titled("d" + std::to_string(rank), rank));
            if (added) adds[t].emplace_back(rank, *added);
            failed = failed || !added;
            // Mostly the document just added; else any document, added
            // already or not yet (the delete then misses it).
            if (random() % 2 == 0) remove(rank);
            if (random() % 4 == 0) remove(random() % (rank + 2 * kThreads));
          }
        });
      }
      for (std::size_t i = 0; i < kCommits; ++i) {
        failed = failed || !writer.commit();
        commits.fetch_add(1);
        commits.notify_all();
      }
      for (std::thread& adder : adders) adder.join();
      ASSERT_FALSE(failed.load());
      ASSERT_TRUE(writer.commit());
    }
    std::map<std::uint64_t, Opstamp> last_delete;
    for (const auto& of_thread : deletes) {
      for (const auto& [rank, opstamp] : of_thread) last_delete[rank] = std::max(last_delete[rank], opstamp);
    }
    std::vector<TitleRank> expected;
    std::size_t num_added = 0;
    std::size_t num_deleted = 0;
    for (const auto& of_thread : adds) {
      num_added += of_thread.size();
      for (const auto& [rank, opstamp] : of_thread) {
        const auto last = last_delete.find(rank);
        if (last != last_delete.end() && last->second > opstamp) {
          ++num_deleted;
        } else {
          expected.emplace_back("d" + std::to_string(rank), rank);
        }
      }
    }
    std::ranges::sort(expected);
    auto index = reopen(fixture.dir().path());
    ASSERT_TRUE(index.has_value());
    const std::vector<TitleRank> found = full_scan(*index);
    std::vector<TitleRank> kept_but_deleted;
    std::ranges::set_difference(found, expected, std::back_inserter(kept_but_deleted));
    EXPECT_EQ(found, expected) << "seed " << seed << ": " << kept_but_deleted.size() << " of " << num_deleted
                               << " deleted documents kept, out of " << num_added;
  }
}

TEST(Deletes, ATargetThatCannotBePreparedQueuesNothing) {
  SegmentFixture fixture;
  IndexWriter writer = writer_with(fixture.index(), 1);
  ASSERT_TRUE(writer.add_document(titled("red fox", 1)));
  // "note" is stored, not indexed.
  auto refused = delete_term(writer, Term::from_field_text(testing::kNote, "red"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), SarvikError::Kind::SchemaError);
  auto null_target = writer.delete_documents(nullptr);
  ASSERT_FALSE(null_target.has_value());
  EXPECT_EQ(null_target.error().kind(), SarvikError::Kind::InvalidArgument);
  ASSERT_TRUE(writer.commit());
  EXPECT_EQ(full_scan(fixture.index()), (std::vector<TitleRank>{{"red fox", 1}}));
}

}  // namespace
}  // namespace sarvik
