/*
 * Checks ManagedDirectory, which wraps another directory and keeps in .managed.json the set of
 * file names it created. It adds a footer to files it writes, strips that footer on read, and on
 * garbage_collect deletes managed files that are not in the living set. A RecordingDirectory
 * underneath logs the changing calls, which shows that a name is listed durably before its file is
 * opened. Other tests cover refusing a damaged list, taking a name back after a failed creation,
 * reading footers, and collection with leftover temporary files, META_LOCK and a concurrent
 * writer.
 */
#include "sarvik/directory/managed_directory.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "directory_test_util.hpp"
#include "sarvik/directory/footer.hpp"
#include "sarvik/directory/mmap_directory.hpp"

namespace sarvik {
namespace {

using namespace std::chrono_literals;
using testing::bytes_of;
using testing::open_mmap;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::write_through;
using Paths = std::set<std::filesystem::path>;

/// Forwards to a folder directory and records the operations that change it.
class RecordingDirectory final : public testing::ForwardingDirectory {
 public:
  RecordingDirectory(MmapDirectory inner, std::shared_ptr<std::vector<std::string>> ops)
      : ForwardingDirectory(std::move(inner)), ops_(std::move(ops)) {}

  // The clone copies the inner directory but shares ops_, so the original and its clones log into
  // one vector.
  std::unique_ptr<Directory> box_clone() const override { return std::make_unique<RecordingDirectory>(inner_, ops_); }
  std::string debug_string() const override { return "Recording"; }
  // Each override logs before forwarding, so a call that then fails is still logged. Reads are not
  // overridden and leave no entry.
  std::expected<void, DeleteError> delete_file(const std::filesystem::path& p) const override {
    record("delete " + p.string());
    return inner_.delete_file(p);
  }
  std::expected<WritePtr, OpenWriteError> open_write(const std::filesystem::path& p) const override {
    record("open_write " + p.string());
    return inner_.open_write(p);
  }
  common::IoResult<void> atomic_write(const std::filesystem::path& p, common::ByteSpan d) const override {
    record("atomic_write " + p.string());
    return inner_.atomic_write(p, d);
  }
  common::IoResult<void> sync_directory() const override {
    record("sync_directory");
    return inner_.sync_directory();
  }
  std::expected<DirectoryLock, LockError> acquire_lock(const Lock& lock) const override {
    record("acquire_lock " + lock.filepath.string());
    return inner_.acquire_lock(lock);
  }

 private:
  void record(std::string op) const {
    std::lock_guard lock(mutex_);
    ops_->push_back(std::move(op));
  }
  std::shared_ptr<std::vector<std::string>> ops_;
  mutable std::mutex mutex_;
};

// Heap-allocated because ManagedDirectory::wrap takes the inner directory as a unique_ptr.
std::unique_ptr<Directory> mmap(const TempDir& tmp) { return std::make_unique<MmapDirectory>(open_mmap(tmp)); }

ManagedDirectory managed(const TempDir& tmp) {
  auto dir = ManagedDirectory::wrap(mmap(tmp));
  EXPECT_TRUE(dir.has_value()) << dir.error().debug_string();
  return std::move(*dir);
}

// On a ManagedDirectory this returns the body alone, without the footer.
std::string body_of(const Directory& dir, const std::filesystem::path& name) {
  auto slice = dir.open_read(name);
  EXPECT_TRUE(slice.has_value()) << slice.error().debug_string();
  auto bytes = slice->read_bytes();
  return {reinterpret_cast<const char*>(bytes->data()), bytes->len()};
}

TEST(ManagedDirectoryWrap, StartsEmptyWithoutAListAndWritesNothing) {
  TempDir tmp;
  auto dir = managed(tmp);
  EXPECT_TRUE(dir.list_managed_files().empty());
  // Wrapping creates nothing on disk; the list file first appears with the first registration.
  EXPECT_TRUE(testing::list_names(tmp.path()).empty());
}

TEST(ManagedDirectoryWrap, ReadsTheListAndRefusesDamagedOnes) {
  TempDir tmp;
  // The duplicate a.idx collapses into a single entry of the set.
  write_file(tmp / ".managed.json", "[\"a.idx\",\"b.pos\",\"a.idx\"]\n");
  EXPECT_EQ(managed(tmp).list_managed_files(), (Paths{"a.idx", "b.pos"}));

  struct Case {
    std::string content;
    std::string comment;
  };
  // Each case overwrites the list in the same folder. Parse failures carry the reader's message
  // and position. Names that parse but are not one plain file name (empty, "." or "..", absolute,
  // in a subfolder, or containing NUL, shown as \0) make the whole list refused.
  const Case cases[] = {
      {"not json", "Managed file cannot be deserialized: Error(\"expected ident\", line: 1, column: 2). "},
      {"[\"a\",]", "Managed file cannot be deserialized: Error(\"trailing comma\", line: 1, column: 6). "},
      {"{}", "Managed file cannot be deserialized: Error(\"invalid type: map, expected a sequence\", line: 1, "
             "column: 0). "},
      {"[1]", "Managed file cannot be deserialized: Error(\"invalid type: integer `1`, expected path string\", "
              "line: 1, column: 2). "},
      {"[\"\"]", "Managed file lists a name that is not a plain file name: \"\". "},
      {"[\"../outside\"]", "Managed file lists a name that is not a plain file name: \"../outside\". "},
      {"[\"/etc/passwd\"]", "Managed file lists a name that is not a plain file name: \"/etc/passwd\". "},
      {"[\"sub/a.idx\"]", "Managed file lists a name that is not a plain file name: \"sub/a.idx\". "},
      {"[\".\"]", "Managed file lists a name that is not a plain file name: \".\". "},
      {"[\"..\"]", "Managed file lists a name that is not a plain file name: \"..\". "},
      {"[\"a\\u0000b\"]", "Managed file lists a name that is not a plain file name: \"a\\0b\". "},
  };
  for (const auto& c : cases) {
    write_file(tmp / ".managed.json", c.content);
    auto dir = ManagedDirectory::wrap(mmap(tmp));
    ASSERT_FALSE(dir.has_value()) << c.content;
    // The refusal is DataCorruption, and it names the list file relative to the folder.
    ASSERT_EQ(dir.error().kind(), SarvikError::Kind::DataCorruption) << c.content;
    const DataCorruption& corruption = *dir.error().as_data_corruption();
    EXPECT_EQ(corruption.filepath(), std::filesystem::path(".managed.json"));
    EXPECT_EQ(corruption.comment(), c.comment) << c.content;
  }
}

TEST(ManagedDirectoryWrite, RegistersBeforeCreatingAndSyncsOnlyForTheFirstName) {
  TempDir tmp;
  auto ops = std::make_shared<std::vector<std::string>>();
  auto dir = *ManagedDirectory::wrap(std::make_unique<RecordingDirectory>(*MmapDirectory::open(tmp.path()), ops));

  auto first = dir.open_write("a.idx");
  ASSERT_TRUE(first.has_value());
  // The name is durable in the list before the file exists.
  EXPECT_EQ(*ops, (std::vector<std::string>{"atomic_write .managed.json", "sync_directory", "open_write a.idx"}));
  // The list is stored as a JSON array followed by a newline.
  EXPECT_EQ(read_file(tmp / ".managed.json"), "[\"a.idx\"]\n");
  ASSERT_TRUE(first->terminate_ref().has_value());

  ops->clear();
  write_through(dir, "b.pos", "x");
  // A second new name replaces the list again, but this time no sync_directory follows.
  EXPECT_EQ(*ops, (std::vector<std::string>{"atomic_write .managed.json", "open_write b.pos"}));
  EXPECT_EQ(read_file(tmp / ".managed.json"), "[\"a.idx\",\"b.pos\"]\n");

  // A name that is already listed writes nothing more (the open then fails: the file exists).
  ops->clear();
  EXPECT_FALSE(dir.open_write("b.pos").has_value());
  EXPECT_EQ(*ops, (std::vector<std::string>{"open_write b.pos"}));

  // Dot names are written with a footer but never listed.
  ops->clear();
  write_through(dir, ".hidden", "h");
  EXPECT_EQ(*ops, (std::vector<std::string>{"open_write .hidden"}));
  EXPECT_EQ(body_of(dir, ".hidden"), "h");
  EXPECT_EQ(dir.list_managed_files(), (Paths{"a.idx", "b.pos"}));

  // atomic_write lists its name too, without a footer.
  ASSERT_TRUE(dir.atomic_write("meta.json", bytes_of("{}")).has_value());
  EXPECT_EQ(read_file(tmp / "meta.json"), "{}");
  EXPECT_EQ(read_file(tmp / ".managed.json"), "[\"a.idx\",\"b.pos\",\"meta.json\"]\n");
  EXPECT_EQ(dir.atomic_read("meta.json"), bytes_of("{}"));
}

TEST(ManagedDirectoryWrite, AFailedCreationTakesTheNameBackSoAForeignFileSurvivesCollection) {
  TempDir tmp;
  write_file(tmp / "foreign.idx", "not ours");
  auto dir = managed(tmp);
  // The name is registered first, and then open_write finds the file already there and fails. The
  // name is taken back, so the list now exists on disk as "[]\n".
  auto w = dir.open_write("foreign.idx");
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().debug_string(), "FileAlreadyExists(\"foreign.idx\")");
  EXPECT_TRUE(dir.list_managed_files().empty());
  EXPECT_EQ(read_file(tmp / ".managed.json"), "[]\n");

  // With nothing living, any listed name would be deleted here; the foreign file was never kept in
  // the set, so it survives with its content.
  auto gc = dir.garbage_collect([] { return Paths{}; });
  ASSERT_TRUE(gc.has_value());
  EXPECT_TRUE(gc->deleted_paths.empty());
  EXPECT_EQ(read_file(tmp / "foreign.idx"), "not ours");

  // A name that was already ours stays listed when a second creation fails.
  write_through(dir, "ours.idx", "1");
  // ours.idx was listed before this call, so the failed second creation leaves it listed.
  EXPECT_FALSE(dir.open_write("ours.idx").has_value());
  EXPECT_EQ(dir.list_managed_files(), (Paths{"ours.idx"}));
}

TEST(ManagedDirectoryWrite, FailedRegistrationsAndAtomicWritesLeaveNoNameBehind) {
  TempDir tmp;
  auto dir = managed(tmp);
  // The list cannot be replaced while a non-empty folder holds its name.
  std::filesystem::create_directories(tmp / ".managed.json" / "block");
  // Replacing the list fails, so open_write returns IoError without creating a.idx.
  auto w = dir.open_write("a.idx");
  ASSERT_FALSE(w.has_value());
  EXPECT_TRUE(std::holds_alternative<OpenWriteError::IoError>(w.error().value));
  EXPECT_FALSE(std::filesystem::exists(tmp / "a.idx"));
  EXPECT_TRUE(dir.list_managed_files().empty());
  std::filesystem::remove_all(tmp / ".managed.json");

  // This time the list write succeeds and meta.json is registered. The atomic write itself then
  // fails and the name is removed, which leaves "[]\n" on disk.
  std::filesystem::create_directories(tmp / "meta.json" / "block");
  EXPECT_FALSE(dir.atomic_write("meta.json", bytes_of("{}")).has_value());
  EXPECT_TRUE(dir.list_managed_files().empty());
  EXPECT_EQ(read_file(tmp / ".managed.json"), "[]\n");
}

TEST(ManagedDirectoryRead, StripsTheFooterAndTestsOnlyItsVersion) {
  TempDir tmp;
  auto dir = managed(tmp);
  write_through(dir, "seg.store", "stored bytes");
  EXPECT_EQ(body_of(dir, "seg.store"), "stored bytes");
  auto handle = dir.get_file_handle("seg.store");
  ASSERT_TRUE(handle.has_value());
  // 12 is the length of "stored bytes"; the footer is not counted.
  EXPECT_EQ((*handle)->len(), 12u);
  EXPECT_EQ(dir.box_clone()->open_read("seg.store")->len(), 12u);
  handle->reset();  // the last reader of the map

  // A changed body byte is not noticed (the checksum is not verified).
  std::string raw = read_file(tmp / "seg.store");
  raw[0] = 'S';
  std::filesystem::remove(tmp / "seg.store");
  write_file(tmp / "seg.store", raw);
  // The flipped first byte comes back as written, because only the footer's version is checked on
  // read.
  EXPECT_EQ(body_of(dir, "seg.store"), "Stored bytes");

  // A bad footer is an I/O error naming the caller's path.
  write_file(tmp / "short.idx", "abc");
  auto short_read = dir.open_read("short.idx");
  ASSERT_FALSE(short_read.has_value());
  // The footer error is wrapped as IoError together with the path exactly as the caller gave it.
  EXPECT_EQ(short_read.error().debug_string(),
            "IoError { io_error: Custom { kind: UnexpectedEof, error: \"File corrupted. The file is smaller than 4 "
            "bytes (len=3).\" }, filepath: \"short.idx\" }");

  // A writer dropped unterminated leaves a file without footer.
  {
    auto w = dir.open_write("dropped.idx");
    ASSERT_TRUE(w.has_value());
    // Without terminate_ref no footer is written, so the last four body bytes are read as the
    // magic and do not match it.
    ASSERT_TRUE(w->write_all(bytes_of("unfinished body")).has_value());
  }
  auto dropped = dir.open_read("dropped.idx");
  ASSERT_FALSE(dropped.has_value());
  const auto* io = std::get_if<OpenReadError::IoError>(&dropped.error().value);
  ASSERT_NE(io, nullptr);
  EXPECT_TRUE(io->io_error->to_string().starts_with("Footer magic byte mismatch.")) << io->io_error->to_string();

  // A missing file passes through with the inner directory's full path.
  auto missing = dir.open_read("none.idx");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(std::holds_alternative<OpenReadError::FileDoesNotExist>(missing.error().value));
}

TEST(ManagedDirectoryRead, IndexFormatOutsideFourToSixIsIncompatible) {
  TempDir tmp;
  auto dir = managed(tmp);
  for (std::uint32_t format : {3u, 7u}) {
    std::string json = R"({"version":{"major":0,"minor":22,"patch":1,"index_format_version":)" +
                       std::to_string(format) + R"(},"crc":0})";
    // The layout is body, JSON, JSON length, magic. The crc is 0, which reads accept because they
    // do not verify it.
    std::string file = "body" + json;
    const std::uint32_t len = static_cast<std::uint32_t>(json.size());
    file.append(reinterpret_cast<const char*>(&len), 4);
    const std::uint32_t magic = FOOTER_MAGIC;
    file.append(reinterpret_cast<const char*>(&magic), 4);
    const std::string name = "v" + std::to_string(format);
    write_file(tmp / name, file);
    auto r = dir.open_read(name);
    ASSERT_FALSE(r.has_value());
    // The footer parses, so a format outside 4 to 6 gives IncompatibleIndex rather than IoError.
    ASSERT_TRUE(std::holds_alternative<OpenReadError::IncompatibleIndex>(r.error().value));
    if (format == 7) {
      EXPECT_EQ(r.error().debug_string(),
                "IncompatibleIndex(Library version: 6, index version: 7. Change sarvik to a version compatible with "
                "index format 7 (e.g. 0.22.x) and rebuild your project.)");
    }
  }
}

TEST(ManagedDirectoryGc, DeletesUnusedFilesKeepsLivingOnesAndUpdatesTheList) {
  TempDir tmp;
  auto dir = managed(tmp);
  write_through(dir, "a.idx", "a");
  write_through(dir, "b.idx", "b");
  write_through(dir, "c.idx", "c");
  ASSERT_TRUE(dir.atomic_write("meta.json", bytes_of("{}")).has_value());
  // c.idx stays in the list even though its file is gone.
  std::filesystem::remove(tmp / "c.idx");  // listed but already gone
  write_file(tmp / "unlisted.idx", "never written by the directory");

  int calls = 0;
  // Returns the living set; the test also counts how many times it is called.
  auto gc = dir.garbage_collect([&] {
    ++calls;
    return Paths{"a.idx", "meta.json"};
  });
  ASSERT_TRUE(gc.has_value()) << gc.error().debug_string();
  EXPECT_EQ(calls, 1);
  // A listed file that was already gone still counts as deleted; b comes before c here.
  EXPECT_EQ(gc->deleted_paths, (std::vector<std::filesystem::path>{"b.idx", "c.idx"}));
  EXPECT_TRUE(gc->undeletable_paths.empty());
  // .sarvik-meta.lock appears because collection takes META_LOCK, and the lock file stays
  // afterwards.
  EXPECT_EQ(testing::list_names(tmp.path()),
            (std::vector<std::string>{".managed.json", ".sarvik-meta.lock", "a.idx", "meta.json", "unlisted.idx"}));
  EXPECT_EQ(read_file(tmp / ".managed.json"), "[\"a.idx\",\"meta.json\"]\n");
  // A copy shares the managed set.
  auto copy = dir;
  EXPECT_EQ(copy.list_managed_files(), (Paths{"a.idx", "meta.json"}));
}

// A process killed inside an atomic write leaves its temporary file, which
// no managed list names: the collection deletes exactly the files named as
// atomic writes name them, whatever they hold, and nothing else.
TEST(ManagedDirectoryGc, DeletesTheTemporaryFilesAtomicWritesLeftBehind) {
  TempDir tmp;
  auto dir = managed(tmp);
  write_through(dir, "a.idx", "a");
  // Each name is .tmp followed by exactly six ASCII letters or digits.
  const std::vector<std::string> stale = {".tmpAb12Zz", ".tmp000000", ".tmpzzzzzz", ".tmpQWERTY"};
  for (const std::string& name : stale) write_file(tmp / name, "{\"segments\":[]}");
  // Each name breaks that form in one way: five or seven characters, a hyphen, space, dot or other
  // byte, a prefix, uppercase TMP, no leading dot, an added extension, or another dot name.
  const std::vector<std::string> foreign = {
      "notes.tmp",      ".tmp",       ".tmpAb12Z",   ".tmpAb12Zz9", ".tmpAb-2Zz",  ".tmpAb 2Zz",
      ".tmpAb12Z.",     "x.tmpAb12Zz", ".TMPAb12Zz", "tmpAb12Zzz",  ".tmpAb12Zz.bak", ".sarvik-writer.lock",
      ".tmp\xc3\xa9" "12Zz"};
  for (const std::string& name : foreign) write_file(tmp / name, "kept");
  // Only regular files: a folder or a link of that form is not one of ours.
  std::filesystem::create_directory(tmp / ".tmpFolder");
  // Both names match the form, with six characters after .tmp, yet they are kept because neither
  // is a regular file.
  std::filesystem::create_symlink(tmp / "a.idx", tmp / ".tmpLink01");

  auto gc = dir.garbage_collect([] { return Paths{"a.idx"}; });
  ASSERT_TRUE(gc.has_value()) << gc.error().debug_string();
  std::vector<std::string> deleted;
  for (const auto& path : gc->deleted_paths) deleted.push_back(path.string());
  // The order of deleted_paths is not fixed, so both lists are sorted before comparing.
  std::sort(deleted.begin(), deleted.end());
  std::vector<std::string> expected_deleted = stale;
  std::sort(expected_deleted.begin(), expected_deleted.end());
  EXPECT_EQ(deleted, expected_deleted);
  EXPECT_TRUE(gc->undeletable_paths.empty());
  std::vector<std::string> expected = foreign;
  for (const char* name : {".managed.json", ".sarvik-meta.lock", "a.idx", ".tmpFolder", ".tmpLink01"}) {
    expected.emplace_back(name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(testing::list_names(tmp.path()), expected);
  // The link target keeps its body; only the first byte is compared because the footer follows it.
  EXPECT_EQ(read_file(tmp / "a.idx").substr(0, 1), "a");
  EXPECT_EQ(dir.list_managed_files(), (Paths{"a.idx"}));
}

TEST(ManagedDirectoryGc, UndeletableFilesStayManaged) {
  TempDir tmp;
  write_file(tmp / ".managed.json", "[\"stuck\"]\n");
  std::filesystem::create_directories(tmp / "stuck" / "inside");  // unlink(2) refuses a folder
  auto dir = managed(tmp);
  testing::LogCapture logs;
  auto gc = dir.garbage_collect([] { return Paths{}; });
  ASSERT_TRUE(gc.has_value());
  EXPECT_TRUE(gc->deleted_paths.empty());
  // The path that could not be deleted is reported, and it stays in the managed set.
  EXPECT_EQ(gc->undeletable_paths, (std::vector<std::filesystem::path>{"stuck"}));
  EXPECT_EQ(dir.list_managed_files(), (Paths{"stuck"}));
  EXPECT_EQ(logs.count_prefix("Failed to delete \"stuck\""), 1u);
}

TEST(ManagedDirectoryGc, WritesDuringACollectionWaitAndSurviveIt) {
  TempDir tmp;
  auto dir = managed(tmp);
  write_through(dir, "old.idx", "o");
  std::atomic<bool> written{false};
  std::thread writer;
  // The writer thread starts inside the callback, while the collection is still running.
  auto gc = dir.garbage_collect([&] {
    writer = std::thread([&] {
      write_through(dir, "new.idx", "n");
      written = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(written.load());  // registration waits for the collection's read lock
    return Paths{};
  });
  writer.join();
  ASSERT_TRUE(gc.has_value());
  EXPECT_EQ(gc->deleted_paths, (std::vector<std::filesystem::path>{"old.idx"}));
  // new.idx is missing from the returned living set but survives, because its name was registered
  // only after the collection had finished.
  EXPECT_EQ(dir.list_managed_files(), (Paths{"new.idx"}));
  EXPECT_EQ(body_of(dir, "new.idx"), "n");
}

TEST(ManagedDirectoryGc, WaitsForTheMetaLockAndFailsWhenItCannotBeTaken) {
  TempDir tmp;
  auto dir = managed(tmp);
  write_through(dir, "a.idx", "a");
  {
    auto held = std::make_optional(*dir.acquire_lock(META_LOCK));
    std::atomic<bool> done{false};
    // garbage_collect blocks until the held META_LOCK is dropped.
    std::thread gc_thread([&] {
      EXPECT_TRUE(dir.garbage_collect([] { return Paths{"a.idx"}; }).has_value());
      done = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(done.load());
    held.reset();
    gc_thread.join();
    EXPECT_TRUE(done.load());
  }

  std::filesystem::remove(tmp / ".sarvik-meta.lock");
  std::filesystem::create_directory(tmp / ".sarvik-meta.lock");  // cannot be opened for writing
  testing::LogCapture logs;
  bool called = false;
  // Failing to take META_LOCK ends the collection before the callback runs, so nothing is deleted.
  auto gc = dir.garbage_collect([&] {
    called = true;
    return Paths{};
  });
  ASSERT_FALSE(gc.has_value());
  EXPECT_EQ(gc.error().kind(), SarvikError::Kind::LockFailure);
  EXPECT_FALSE(called);
  EXPECT_TRUE(std::filesystem::exists(tmp / "a.idx"));
  EXPECT_EQ(logs.count_prefix("Failed to acquire lock for GC"), 1u);
}

TEST(ManagedDirectory, DebugTextNamesTheInnerDirectoryAndTheSet) {
  TempDir tmp;
  auto dir = managed(tmp);
  write_through(dir, "a.idx", "a");
  // The text shows the inner directory with its canonical folder path, followed by the managed
  // set.
  EXPECT_EQ(dir.debug_string(), "ManagedDirectory { directory: MmapDirectory(" +
                                    path_debug(std::filesystem::canonical(tmp.path())) +
                                    "), meta_informations: RwLock { data: MetaInformation { managed_paths: "
                                    "{\"a.idx\"} }, poisoned: false, .. } }");
}

}  // namespace
}  // namespace sarvik
