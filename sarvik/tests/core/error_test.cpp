/*
 * Pins the exact display text (to_string) and debug text (debug_string) of every SarvikError
 * variant and of the error types nested in them, so any wording change surfaces here. A table of
 * Case rows drives the main test; the later tests cover conversion into SarvikError, its
 * accessors, and the directory, lock, delete, deserialize, aggregation and address types one at a
 * time. enoent and kEnoentDebug supply one I/O error and its expected debug form, reused wherever
 * a variant nests an I/O error.
 */
#include "sarvik/core/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "sarvik/core/doc_address.hpp"

namespace sarvik {
namespace {

using common::IoError;
using common::IoErrorKind;

// Wraps a fresh ENOENT OS error in the shared form the directory error variants hold.
SharedIoError enoent() { return share_io_error(IoError::from_os_error(ENOENT)); }
// Embedded verbatim in the debug text of every variant holding enoent(), so those expectations are
// built by concatenation.
constexpr const char* kEnoentDebug = "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }";

// One row: an error with its expected display and debug texts.
struct Case {
  SarvikError error;
  std::string display;
  std::string debug;
};

TEST(SarvikErrorTest, EveryVariantDisplayAndDebugText) {
  // The rows show the rendering rules: an optional lock message prints as None or Some("...") with
  // inner quotes escaped, nested causes are quoted in display but bare in debug, and an
  // incompatible index prints the same text both ways.
  const std::vector<Case> cases = {
      {SarvikError::aggregation_error({AggregationError::InvalidRequest{"bad"}}), "InvalidRequest: \"bad\"",
       "AggregationError(InvalidRequest(\"bad\"))"},
      {SarvikError::open_directory_error({OpenDirectoryError::DoesNotExist{"/tmp/x"}}),
       "Failed to open the directory: 'DoesNotExist(\"/tmp/x\")'", "OpenDirectoryError(DoesNotExist(\"/tmp/x\"))"},
      {SarvikError::open_read_error({OpenReadError::FileDoesNotExist{"meta.json"}}),
       "Failed to open file for read: 'FileDoesNotExist(\"meta.json\")'",
       "OpenReadError(FileDoesNotExist(\"meta.json\"))"},
      {SarvikError::open_write_error({OpenWriteError::FileAlreadyExists{"a.idx"}}),
       "Failed to open file for write: 'FileAlreadyExists(\"a.idx\")'",
       "OpenWriteError(FileAlreadyExists(\"a.idx\"))"},
      {SarvikError::index_already_exists(), "Index already exists", "IndexAlreadyExists"},
      {SarvikError::lock_failure({LockError::LockBusy{}}, std::nullopt), "Failed to acquire Lockfile: LockBusy. None",
       "LockFailure(LockBusy, None)"},
      {SarvikError::lock_failure({LockError::LockBusy{}}, "Another writer \"x\""),
       "Failed to acquire Lockfile: LockBusy. Some(\"Another writer \\\"x\\\"\")",
       "LockFailure(LockBusy, Some(\"Another writer \\\"x\\\"\"))"},
      {SarvikError::io_error(IoError::from_os_error(ENOENT)),
       "An IO error occurred: 'No such file or directory (os error 2)'", std::string("IoError(") + kEnoentDebug + ")"},
      {SarvikError::data_corruption(DataCorruption::comment_only("bad")), "Data corrupted: 'Data corruption: bad.'",
       "DataCorruption(Data corruption: bad.)"},
      {SarvikError::data_corruption(DataCorruption(std::filesystem::path("seg.idx"), "truncated")),
       "Data corrupted: 'Data corruption (in file `\"seg.idx\"`): truncated.'",
       "DataCorruption(Data corruption (in file `\"seg.idx\"`): truncated.)"},
      {SarvikError::poisoned(), "A thread holding the locked panicked and poisoned the lock", "Poisoned"},
      {SarvikError::field_not_found("title"), "The field does not exist: 'title'", "FieldNotFound(\"title\")"},
      {SarvikError::invalid_argument("x"), "An invalid argument was passed: 'x'", "InvalidArgument(\"x\")"},
      {SarvikError::error_in_thread("x"), "An error occurred in a thread: 'x'", "ErrorInThread(\"x\")"},
      {SarvikError::index_builder_missing_argument("schema"),
       "Missing required index builder argument when open/create index: 'schema'",
       "IndexBuilderMissingArgument(\"schema\")"},
      {SarvikError::schema_error("x"), "Schema error: 'x'", "SchemaError(\"x\")"},
      {SarvikError::system_error("x"), "System error.'x'", "SystemError(\"x\")"},
      {SarvikError::incompatible_index(Incompatibility::index_mismatch(VERSION, Version{0, 19, 2, 3})),
       "Library version: 6, index version: 3. Change sarvik to a version compatible with index format 3 (e.g. "
       "0.19.x) and rebuild your project.",
       "IncompatibleIndex(Library version: 6, index version: 3. Change sarvik to a version compatible with index "
       "format 3 (e.g. 0.19.x) and rebuild your project.)"},
      {SarvikError::internal_error("x"), "Internal error: 'x'", "InternalError(\"x\")"},
      {SarvikError::deserialize_error(DeserializeError{DeserializeError::TypeMismatch{ValueType::U64, ValueType::String}}),
       "Deserialize error: Type Mismatch: Expected U64 but found String",
       "DeserializeError(TypeMismatch { expected: U64, actual: String })"},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide failures in later rows.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.display);
    EXPECT_EQ(c.error.debug_string(), c.debug);
  }
}

TEST(SarvikErrorTest, ConversionsAndAccessors) {
  // An I/O error converts into the IoError variant, shared.
  SarvikError e = IoError::unexpected_eof();
  EXPECT_EQ(e.kind(), SarvikError::Kind::IoError);
  // as_io_error points at the shared handle, and is null for other variants, hence the double step
  // to reach kind().
  ASSERT_NE(e.as_io_error(), nullptr);
  EXPECT_EQ((*e.as_io_error())->kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(e.to_string(), "An IO error occurred: 'failed to fill whole buffer'");
  SarvikError copy = e;
  // Equal raw pointers show that copying the error copies the handle, not the I/O error.
  EXPECT_EQ(copy.as_io_error()->get(), e.as_io_error()->get()) << "copies share the handle";

  // A SarvikError inside std::unexpected makes a Result that tests false.
  const Result<int> r = std::unexpected(SarvikError(IoError::invalid_data("x")));
  EXPECT_FALSE(r);

  // Thread-pool build failures map to the SystemError variant and its text form.
  const SarvikError pool = SarvikError::from_thread_pool_build_error("Resource temporarily unavailable");
  EXPECT_EQ(pool.kind(), SarvikError::Kind::SystemError);
  EXPECT_EQ(pool.to_string(), "System error.'Resource temporarily unavailable'");

  const SarvikError f = SarvikError::field_not_found("body");
  // text() exposes the text of text-carrying variants such as field_not_found.
  ASSERT_NE(f.text(), nullptr);
  EXPECT_EQ(*f.text(), "body");
  EXPECT_EQ(f.as_io_error(), nullptr);

  const SarvikError lock = SarvikError::lock_failure({LockError::LockBusy{}}, "busy");
  ASSERT_NE(lock.as_lock_error(), nullptr);
  // lock_failure_text points at the optional message, hence the two dereferences.
  EXPECT_EQ(**lock.lock_failure_text(), "busy");
}

TEST(DirectoryErrorTest, DebugTexts) {
  // Read and write errors name their path filepath, directory errors directory_path; the I/O error
  // prints in its own debug form.
  EXPECT_EQ((OpenReadError{OpenReadError::IoError{enoent(), "a.store"}}).debug_string(),
            std::string("IoError { io_error: ") + kEnoentDebug + ", filepath: \"a.store\" }");
  EXPECT_EQ((OpenWriteError{OpenWriteError::IoError{enoent(), "a.store"}}).debug_string(),
            std::string("IoError { io_error: ") + kEnoentDebug + ", filepath: \"a.store\" }");
  EXPECT_EQ((OpenDirectoryError{OpenDirectoryError::IoError{enoent(), "/idx"}}).debug_string(),
            std::string("IoError { io_error: ") + kEnoentDebug + ", directory_path: \"/idx\" }");
  EXPECT_EQ((OpenDirectoryError{OpenDirectoryError::NotADirectory{"/f"}}).debug_string(), "NotADirectory(\"/f\")");
  EXPECT_EQ((OpenDirectoryError{OpenDirectoryError::FailedToCreateTempDir{enoent()}}).debug_string(),
            std::string("FailedToCreateTempDir(") + kEnoentDebug + ")");
  EXPECT_EQ((LockError{LockError::IoError{enoent()}}).debug_string(), std::string("IoError(") + kEnoentDebug + ")");
  EXPECT_EQ((DeleteError{DeleteError::FileDoesNotExist{"x"}}).debug_string(), "FileDoesNotExist(\"x\")");
  const Incompatibility inc = Incompatibility::index_mismatch(VERSION, Version{0, 21, 0, 7});
  EXPECT_EQ((OpenReadError{OpenReadError::IncompatibleIndex{inc}}).debug_string(),
            "IncompatibleIndex(" + inc.debug_string() + ")");
  EXPECT_EQ(Incompatibility::compression_mismatch("zstd", "lz4").debug_string(),
            "Library was compiled with \"zstd\" compression, index was compressed with \"lz4\". Change the feature "
            "flag to \"lz4\" and rebuild the library");
  // path_debug quotes a path and escapes inner quotes: a"b prints as "a\"b".
  EXPECT_EQ(path_debug("a\"b"), "\"a\\\"b\"");
}

TEST(DeserializeErrorTest, DisplayTexts) {
  EXPECT_EQ((DeserializeError{DeserializeError::UnsupportedType{ValueType::Bytes}}).to_string(),
            "Unsupported Type: Bytes cannot be deserialized from the given visitor");
  // Converting an I/O error gives the "could not be read" form; wrapping it in SarvikError adds
  // the "Deserialize error: " prefix.
  const DeserializeError corrupted = DeserializeError::from(IoError::unexpected_eof());
  EXPECT_EQ(corrupted.to_string(), "The value could not be read: failed to fill whole buffer");
  EXPECT_EQ(SarvikError::deserialize_error(corrupted).to_string(),
            "Deserialize error: The value could not be read: failed to fill whole buffer");
  // Custom messages display bare but debug as Custom("...").
  EXPECT_EQ((DeserializeError{DeserializeError::Custom{"my message"}}).to_string(), "my message");
  EXPECT_EQ((DeserializeError{DeserializeError::Custom{"m"}}).debug_string(), "Custom(\"m\")");
  EXPECT_EQ(value_type_name(ValueType::JSONObject), "JSONObject");
  EXPECT_EQ(value_type_name(ValueType::PreTokStr), "PreTokStr");
}

TEST(AggregationErrorTest, DisplayTexts) {
  using A = AggregationError;
  EXPECT_EQ((A{A::InternalError{"x"}}).to_string(), "InternalError: \"x\"");
  EXPECT_EQ((A{A::DateHistogramParse{{DateHistogramParseError::Kind::UnitMissing, "10"}}}).to_string(),
            "Date histogram parse error: UnitMissing(\"10\")");
  // Sizes print in decimal units with two places: 1,000 bytes as 1.00 KB, 1,500,000 as 1.50 MB.
  EXPECT_EQ((A{A::MemoryExceeded{{1'000}, {1'500'000}}}).to_string(),
            "Aborting aggregation because memory limit was exceeded. Limit: 1.00 KB, Current: 1.50 MB");
  EXPECT_EQ((A{A::BucketLimitExceeded{65000, 65001}}).to_string(),
            "Aborting aggregation because bucket limit was exceeded. Limit: 65000, Current: 65001");
  // Debug shows the same variant in struct form with field names.
  EXPECT_EQ(SarvikError::aggregation_error(A{A::BucketLimitExceeded{1, 2}}).debug_string(),
            "AggregationError(BucketLimitExceeded { limit: 1, current: 2 })");
}

TEST(DocAddressTest, DebugText) {
  EXPECT_EQ((DocAddress{0, 5}).debug_string(), "DocAddress { segment_ord: 0, doc_id: 5 }");
  // Addresses order by segment first, so doc 9 of segment 0 sorts before doc 0 of segment 1; the
  // collector tests break score ties this way.
  EXPECT_LT((DocAddress{0, 9}), (DocAddress{1, 0}));
  // Pins the end-of-postings sentinel.
  EXPECT_EQ(DOC_ID_END, 2'147'483'647u);
}

}  // namespace
}  // namespace sarvik
