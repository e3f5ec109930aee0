#pragma once
// `SarvikError`: the one error type of every fallible engine operation, with
// `DataCorruption`. Lower layers' errors convert into it at the engine's
// boundaries; the search server shows its display text (`to_string`).

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sarvik/core/aggregation_error.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/core/directory_error.hpp"
#include "sarvik/core/deserialize_error.hpp"

namespace sarvik {

/// Bytes read from an index file do not have the expected form.
class DataCorruption {
 public:
  DataCorruption(std::optional<std::filesystem::path> filepath, std::string comment)
      : filepath_(std::move(filepath)), comment_(std::move(comment)) {}
  /// No path, `comment` as the comment.
  [[nodiscard]] static DataCorruption comment_only(std::string comment) {
    return DataCorruption(std::nullopt, std::move(comment));
  }

  [[nodiscard]] const std::optional<std::filesystem::path>& filepath() const { return filepath_; }
  [[nodiscard]] const std::string& comment() const { return comment_; }
  /// "Data corruption: bad." or "Data corruption (in file `\"a.idx\"`): bad.".
  [[nodiscard]] std::string debug_string() const;

 private:
  std::optional<std::filesystem::path> filepath_;
  std::string comment_;
};

/// The engine error. Variants in declaration order (the `Kind` values).
class SarvikError {
 public:
  enum class Kind {
    AggregationError,
    OpenDirectoryError,
    OpenReadError,
    OpenWriteError,
    IndexAlreadyExists,
    LockFailure,
    IoError,
    DataCorruption,
    Poisoned,
    FieldNotFound,
    InvalidArgument,
    ErrorInThread,
    IndexBuilderMissingArgument,
    SchemaError,
    SystemError,
    IncompatibleIndex,
    InternalError,
    DeserializeError,
  };

  // Variants with a payload of another type.
  [[nodiscard]] static SarvikError aggregation_error(AggregationError error);
  [[nodiscard]] static SarvikError open_directory_error(OpenDirectoryError error);
  [[nodiscard]] static SarvikError open_read_error(OpenReadError error);
  [[nodiscard]] static SarvikError open_write_error(OpenWriteError error);
  [[nodiscard]] static SarvikError index_already_exists();
  /// The lock error and the caller's optional explanation.
  [[nodiscard]] static SarvikError lock_failure(LockError error, std::optional<std::string> text);
  /// An input/output error, moved into a new shared handle (also the implicit conversion).
  [[nodiscard]] static SarvikError io_error(common::IoError error);
  [[nodiscard]] static SarvikError io_error(SharedIoError error);
  [[nodiscard]] static SarvikError data_corruption(DataCorruption corruption);
  [[nodiscard]] static SarvikError poisoned();
  [[nodiscard]] static SarvikError field_not_found(std::string field_name);
  [[nodiscard]] static SarvikError invalid_argument(std::string text);
  [[nodiscard]] static SarvikError error_in_thread(std::string text);
  /// `argument` is the missing argument's name (a static text).
  [[nodiscard]] static SarvikError index_builder_missing_argument(std::string_view argument);
  [[nodiscard]] static SarvikError schema_error(std::string text);
  [[nodiscard]] static SarvikError system_error(std::string text);
  [[nodiscard]] static SarvikError incompatible_index(Incompatibility incompatibility);
  [[nodiscard]] static SarvikError internal_error(std::string text);
  [[nodiscard]] static SarvikError deserialize_error(DeserializeError error);
  /// A thread pool that could not be built: `SystemError` with the pool error's display text.
  [[nodiscard]] static SarvikError from_thread_pool_build_error(std::string_view display_text);

  /// Conversion from an input/output error: variant `IoError`.
  SarvikError(common::IoError error);  // NOLINT(google-explicit-constructor): the engine's `?`-style conversion

  [[nodiscard]] Kind kind() const;

  // Payload access; each returns null when the error is of another variant.
  [[nodiscard]] const AggregationError* as_aggregation_error() const;
  [[nodiscard]] const OpenDirectoryError* as_open_directory_error() const;
  [[nodiscard]] const OpenReadError* as_open_read_error() const;
  [[nodiscard]] const OpenWriteError* as_open_write_error() const;
  [[nodiscard]] const LockError* as_lock_error() const;
  /// The optional text of `LockFailure` (null for other variants).
  [[nodiscard]] const std::optional<std::string>* lock_failure_text() const;
  [[nodiscard]] const SharedIoError* as_io_error() const;
  [[nodiscard]] const DataCorruption* as_data_corruption() const;
  [[nodiscard]] const Incompatibility* as_incompatibility() const;
  [[nodiscard]] const DeserializeError* as_deserialize_error() const;
  /// The text of FieldNotFound, InvalidArgument, ErrorInThread,
  /// IndexBuilderMissingArgument, SchemaError, SystemError and InternalError.
  [[nodiscard]] const std::string* text() const;

  /// The one-line display text of the variant, e.g. "An IO error occurred: '...'".
  [[nodiscard]] std::string to_string() const;
  /// The variant name, then the payload's debug text in parentheses, e.g.
  /// FieldNotFound("title"), LockFailure(LockBusy, None), Poisoned.
  [[nodiscard]] std::string debug_string() const;

 private:
  struct Unit {};
  struct Lock {
    LockError error;
    std::optional<std::string> text;
  };
  struct Text {
    std::string text;
  };
  using Payload = std::variant<Unit, AggregationError, OpenDirectoryError, OpenReadError, OpenWriteError, Lock,
                               SharedIoError, DataCorruption, Text, Incompatibility, DeserializeError>;

  SarvikError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

/// The result of a fallible engine operation.
template <class T>
using Result = std::expected<T, SarvikError>;

}  // namespace sarvik
