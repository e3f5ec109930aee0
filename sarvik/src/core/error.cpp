/*
 * Defines SarvikError, the library's general error. Each kind pairs with one payload alternative:
 * a nested error, a lock error with optional text, a shared I/O error, corruption details, an
 * incompatibility, plain text, or nothing. Named factories set the kind and the payload together,
 * and the as_ accessors read the payload back, returning null on a mismatch. to_string and
 * debug_string switch on the kind and dereference those accessors, which relies on the factories
 * keeping kind and payload matched. DataCorruption's debug text is defined here as well.
 */
#include "sarvik/core/error.hpp"

#include "corvel/debug_quote.hpp"

namespace sarvik {

// Example: the comment bad header with a file path gives Data corruption (in file `...`): bad
// header. with the quoted path inside the backticks; without a path, the file part is left out.
std::string DataCorruption::debug_string() const {
  std::string out = "Data corruption";
  if (filepath_) out += " (in file `" + path_debug(*filepath_) + "`)";
  out += ": " + comment_ + ".";
  return out;
}

// Each factory pairs its Kind with the payload alternative that the accessors expect for that
// kind.
SarvikError SarvikError::aggregation_error(AggregationError error) {
  return SarvikError(Kind::AggregationError, std::move(error));
}
SarvikError SarvikError::open_directory_error(OpenDirectoryError error) {
  return SarvikError(Kind::OpenDirectoryError, std::move(error));
}
SarvikError SarvikError::open_read_error(OpenReadError error) {
  return SarvikError(Kind::OpenReadError, std::move(error));
}
SarvikError SarvikError::open_write_error(OpenWriteError error) {
  return SarvikError(Kind::OpenWriteError, std::move(error));
}
// Kinds without data carry the empty Unit payload.
SarvikError SarvikError::index_already_exists() { return SarvikError(Kind::IndexAlreadyExists, Unit{}); }
// The lock error and its optional text are stored together in one Lock payload.
SarvikError SarvikError::lock_failure(LockError error, std::optional<std::string> text) {
  return SarvikError(Kind::LockFailure, Lock{std::move(error), std::move(text)});
}
// A plain I/O error is moved into a shared pointer; the overload below takes one that is already
// shared.
SarvikError SarvikError::io_error(common::IoError error) {
  return SarvikError(Kind::IoError, share_io_error(std::move(error)));
}
SarvikError SarvikError::io_error(SharedIoError error) { return SarvikError(Kind::IoError, std::move(error)); }
SarvikError SarvikError::data_corruption(DataCorruption corruption) {
  return SarvikError(Kind::DataCorruption, std::move(corruption));
}
SarvikError SarvikError::poisoned() { return SarvikError(Kind::Poisoned, Unit{}); }
// Field names and other messages share the Text payload, which text() reads back.
SarvikError SarvikError::field_not_found(std::string field_name) {
  return SarvikError(Kind::FieldNotFound, Text{std::move(field_name)});
}
SarvikError SarvikError::invalid_argument(std::string text) {
  return SarvikError(Kind::InvalidArgument, Text{std::move(text)});
}
SarvikError SarvikError::error_in_thread(std::string text) {
  return SarvikError(Kind::ErrorInThread, Text{std::move(text)});
}
SarvikError SarvikError::index_builder_missing_argument(std::string_view argument) {
  return SarvikError(Kind::IndexBuilderMissingArgument, Text{std::string(argument)});
}
SarvikError SarvikError::schema_error(std::string text) {
  return SarvikError(Kind::SchemaError, Text{std::move(text)});
}
SarvikError SarvikError::system_error(std::string text) {
  return SarvikError(Kind::SystemError, Text{std::move(text)});
}
SarvikError SarvikError::incompatible_index(Incompatibility incompatibility) {
  return SarvikError(Kind::IncompatibleIndex, std::move(incompatibility));
}
SarvikError SarvikError::internal_error(std::string text) {
  return SarvikError(Kind::InternalError, Text{std::move(text)});
}
SarvikError SarvikError::deserialize_error(DeserializeError error) {
  return SarvikError(Kind::DeserializeError, std::move(error));
}
// A thread pool build failure is kept only as its display text, under the SystemError kind.
SarvikError SarvikError::from_thread_pool_build_error(std::string_view display_text) {
  return system_error(std::string(display_text));
}

// Converting an I/O error directly yields the same error as io_error.
SarvikError::SarvikError(common::IoError error) : SarvikError(io_error(std::move(error))) {}

SarvikError::Kind SarvikError::kind() const { return kind_; }

// Each accessor returns null when the payload holds another alternative.
const AggregationError* SarvikError::as_aggregation_error() const { return std::get_if<AggregationError>(&payload_); }
const OpenDirectoryError* SarvikError::as_open_directory_error() const {
  return std::get_if<OpenDirectoryError>(&payload_);
}
const OpenReadError* SarvikError::as_open_read_error() const { return std::get_if<OpenReadError>(&payload_); }
const OpenWriteError* SarvikError::as_open_write_error() const { return std::get_if<OpenWriteError>(&payload_); }
const LockError* SarvikError::as_lock_error() const {
  const auto* l = std::get_if<Lock>(&payload_);
  return l ? &l->error : nullptr;
}
// Null for errors that are not lock failures; for a lock failure it points at the optional, which
// may itself be empty.
const std::optional<std::string>* SarvikError::lock_failure_text() const {
  const auto* l = std::get_if<Lock>(&payload_);
  return l ? &l->text : nullptr;
}
const SharedIoError* SarvikError::as_io_error() const { return std::get_if<SharedIoError>(&payload_); }
const DataCorruption* SarvikError::as_data_corruption() const { return std::get_if<DataCorruption>(&payload_); }
const Incompatibility* SarvikError::as_incompatibility() const { return std::get_if<Incompatibility>(&payload_); }
const DeserializeError* SarvikError::as_deserialize_error() const {
  return std::get_if<DeserializeError>(&payload_);
}
// Shared by every kind built from a text payload, such as FieldNotFound, SchemaError and
// InternalError.
const std::string* SarvikError::text() const {
  const auto* t = std::get_if<Text>(&payload_);
  return t ? &t->text : nullptr;
}

namespace {

std::string optional_text_debug(const std::optional<std::string>& text) {
  // Example: a present text gives Some( followed by the quoted text and ), and a missing text
  // gives None.
  return text ? "Some(" + corvel::debug_quote(*text) + ")" : std::string("None");
}

}  // namespace

std::string SarvikError::to_string() const {
  // Puts the body in single quotes after the prefix, e.g. Schema error: 'bad field'.
  const auto quoted = [](std::string_view prefix, const std::string& body) {
    return std::string(prefix) + "'" + body + "'";
  };
  switch (kind_) {
    // An aggregation error prints its own message, with no prefix or quotes.
    case Kind::AggregationError: return as_aggregation_error()->to_string();
    case Kind::OpenDirectoryError:
      return quoted("Failed to open the directory: ", as_open_directory_error()->debug_string());
    case Kind::OpenReadError: return quoted("Failed to open file for read: ", as_open_read_error()->debug_string());
    case Kind::OpenWriteError:
      return quoted("Failed to open file for write: ", as_open_write_error()->debug_string());
    case Kind::IndexAlreadyExists: return "Index already exists";
    case Kind::LockFailure:
      // Joins the lock error's debug text and the optional text, e.g. Failed to acquire Lockfile:
      // LockBusy. None
      return "Failed to acquire Lockfile: " + as_lock_error()->debug_string() + ". " +
             optional_text_debug(*lock_failure_text());
    case Kind::IoError: {
      const auto& e = *as_io_error();
      // A null shared I/O error leaves empty quotes.
      return quoted("An IO error occurred: ", e ? e->to_string() : std::string());
    }
    case Kind::DataCorruption: return quoted("Data corrupted: ", as_data_corruption()->debug_string());
    case Kind::Poisoned: return "A thread holding the locked panicked and poisoned the lock";
    case Kind::FieldNotFound: return quoted("The field does not exist: ", *text());
    case Kind::InvalidArgument: return quoted("An invalid argument was passed: ", *text());
    case Kind::ErrorInThread: return quoted("An error occurred in a thread: ", *text());
    case Kind::IndexBuilderMissingArgument:
      return quoted("Missing required index builder argument when open/create index: ", *text());
    case Kind::SchemaError: return quoted("Schema error: ", *text());
    case Kind::SystemError: return quoted("System error.", *text());
    // Only the incompatibility's debug text is shown, with no prefix.
    case Kind::IncompatibleIndex: return as_incompatibility()->debug_string();
    case Kind::InternalError: return quoted("Internal error: ", *text());
    case Kind::DeserializeError: return "Deserialize error: " + as_deserialize_error()->to_string();
  }
  // Reached only for a kind value outside the enumeration; the result is empty.
  return {};
}

std::string SarvikError::debug_string() const {
  // Wraps the inner text as Name(inner).
  const auto wrap = [](std::string_view name, const std::string& inner) {
    return std::string(name) + "(" + inner + ")";
  };
  switch (kind_) {
    case Kind::AggregationError: return wrap("AggregationError", as_aggregation_error()->debug_string());
    case Kind::OpenDirectoryError: return wrap("OpenDirectoryError", as_open_directory_error()->debug_string());
    case Kind::OpenReadError: return wrap("OpenReadError", as_open_read_error()->debug_string());
    case Kind::OpenWriteError: return wrap("OpenWriteError", as_open_write_error()->debug_string());
    case Kind::IndexAlreadyExists: return "IndexAlreadyExists";
    case Kind::LockFailure:
      // Example: LockFailure(LockBusy, None).
      return wrap("LockFailure", as_lock_error()->debug_string() + ", " + optional_text_debug(*lock_failure_text()));
    case Kind::IoError: {
      const auto& e = *as_io_error();
      return wrap("IoError", e ? e->debug_string() : std::string());
    }
    case Kind::DataCorruption: return wrap("DataCorruption", as_data_corruption()->debug_string());
    case Kind::Poisoned: return "Poisoned";
    // Text kinds are quoted with debug_quote here, unlike the single quotes of to_string.
    case Kind::FieldNotFound: return wrap("FieldNotFound", corvel::debug_quote(*text()));
    case Kind::InvalidArgument: return wrap("InvalidArgument", corvel::debug_quote(*text()));
    case Kind::ErrorInThread: return wrap("ErrorInThread", corvel::debug_quote(*text()));
    case Kind::IndexBuilderMissingArgument:
      return wrap("IndexBuilderMissingArgument", corvel::debug_quote(*text()));
    case Kind::SchemaError: return wrap("SchemaError", corvel::debug_quote(*text()));
    case Kind::SystemError: return wrap("SystemError", corvel::debug_quote(*text()));
    case Kind::IncompatibleIndex: return wrap("IncompatibleIndex", as_incompatibility()->debug_string());
    case Kind::InternalError: return wrap("InternalError", corvel::debug_quote(*text()));
    case Kind::DeserializeError: return wrap("DeserializeError", as_deserialize_error()->debug_string());
  }
  // The same empty fallback as in to_string.
  return {};
}

}  // namespace sarvik
