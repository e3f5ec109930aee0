#pragma once
// The storage directory's error types. Each has a debug text in the form
// `Variant(payload)` / `Variant { field: value, ... }`; paths show quoted and
// I/O errors in their debug form.

#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "sarvik/common/io_error.hpp"
#include "sarvik/core/version.hpp"

namespace sarvik {

/// An input/output error shared by reference counting.
using SharedIoError = std::shared_ptr<const common::IoError>;

/// Wraps `error` in a new shared handle.
[[nodiscard]] SharedIoError share_io_error(common::IoError error);

/// The index was written by an incompatible engine: a version or compression
/// mismatch. Its debug text is a two-sentence explanation.
class Incompatibility {
 public:
  struct IndexMismatch {
    Version library_version;
    Version index_version;
  };
  struct CompressionMismatch {
    std::string library_compression_format;
    std::string index_compression_format;
  };

  [[nodiscard]] static Incompatibility index_mismatch(Version library_version, Version index_version);
  [[nodiscard]] static Incompatibility compression_mismatch(std::string library, std::string index);

  [[nodiscard]] const std::variant<IndexMismatch, CompressionMismatch>& value() const { return value_; }
  /// "Library version: 6, index version: 3. Change sarvik to a version
  /// compatible with index format 3 (e.g. 0.19.x) and rebuild your project."
  /// or "Library was compiled with \"zstd\" compression, index was compressed
  /// with \"lz4\". Change the feature flag to \"lz4\" and rebuild the library".
  [[nodiscard]] std::string debug_string() const;

 private:
  explicit Incompatibility(std::variant<IndexMismatch, CompressionMismatch> v) : value_(std::move(v)) {}
  std::variant<IndexMismatch, CompressionMismatch> value_;
};

/// Why a directory could not be opened.
struct OpenDirectoryError {
  struct DoesNotExist { std::filesystem::path path; };
  struct NotADirectory { std::filesystem::path path; };
  struct FailedToCreateTempDir { SharedIoError error; };
  struct IoError { SharedIoError io_error; std::filesystem::path directory_path; };
  std::variant<DoesNotExist, NotADirectory, FailedToCreateTempDir, IoError> value;

  /// DoesNotExist("p"), NotADirectory("p"), FailedToCreateTempDir(<io debug>),
  /// IoError { io_error: <io debug>, directory_path: "p" }.
  [[nodiscard]] std::string debug_string() const;
};

/// Why a file could not be opened for reading.
struct OpenReadError {
  struct FileDoesNotExist { std::filesystem::path path; };
  struct IoError { SharedIoError io_error; std::filesystem::path filepath; };
  struct IncompatibleIndex { Incompatibility incompatibility; };
  std::variant<FileDoesNotExist, IoError, IncompatibleIndex> value;

  /// FileDoesNotExist("p"), IoError { io_error: ..., filepath: "p" }, IncompatibleIndex(<sentence>).
  [[nodiscard]] std::string debug_string() const;
};

/// Why a file could not be opened for writing.
struct OpenWriteError {
  struct FileAlreadyExists { std::filesystem::path path; };
  struct IoError { SharedIoError io_error; std::filesystem::path filepath; };
  std::variant<FileAlreadyExists, IoError> value;

  /// FileAlreadyExists("p"), IoError { io_error: ..., filepath: "p" }.
  [[nodiscard]] std::string debug_string() const;
};

/// Why a file could not be deleted.
struct DeleteError {
  struct FileDoesNotExist { std::filesystem::path path; };
  struct IoError { SharedIoError io_error; std::filesystem::path filepath; };
  std::variant<FileDoesNotExist, IoError> value;

  [[nodiscard]] std::string debug_string() const;
};

/// Why a lock could not be taken.
struct LockError {
  struct LockBusy {};
  struct IoError { SharedIoError error; };
  std::variant<LockBusy, IoError> value;

  /// LockBusy, IoError(<io debug>).
  [[nodiscard]] std::string debug_string() const;
};

/// The platform's quoted debug form of a path: "\"meta.json\"".
[[nodiscard]] std::string path_debug(const std::filesystem::path& path);

}  // namespace sarvik
