/*
 * Builds debug text for the directory, file and lock errors and for index incompatibilities. Each
 * variant-holding error is rendered by std::visit over an Overloaded set of lambdas, one per
 * alternative. Paths go through path_debug and shared I/O errors go through io_debug, so a missing
 * I/O error prints None. share_io_error makes the shared pointer that these error types carry.
 */
#include "sarvik/core/directory_error.hpp"

#include "corvel/debug_quote.hpp"

namespace sarvik {

namespace {

// Combines the given lambdas into one callable whose call operator overloads all of theirs, so
// std::visit picks the lambda that matches the held alternative.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Lets Overloaded{...} deduce its base classes from the lambdas passed to it.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

std::string io_debug(const SharedIoError& e) { return e ? e->debug_string() : std::string("None"); }

// Example: a null error with the field name filepath gives IoError { io_error: None, filepath:
// followed by the quoted path and a closing brace.
std::string io_fields(const SharedIoError& e, std::string_view path_field, const std::filesystem::path& p) {
  return "IoError { io_error: " + io_debug(e) + ", " + std::string(path_field) + ": " + path_debug(p) + " }";
}

}  // namespace

// The const shared pointer lets copied errors refer to one I/O error without copying it.
SharedIoError share_io_error(common::IoError error) {
  return std::make_shared<const common::IoError>(std::move(error));
}

// Quotes the path's native string form.
std::string path_debug(const std::filesystem::path& path) { return corvel::debug_quote(path.native()); }

Incompatibility Incompatibility::index_mismatch(Version library_version, Version index_version) {
  return Incompatibility(IndexMismatch{library_version, index_version});
}

Incompatibility Incompatibility::compression_mismatch(std::string library, std::string index) {
  return Incompatibility(CompressionMismatch{std::move(library), std::move(index)});
}

// Names the library's and the index's format versions and points to a library release for the
// index's format. Example: library format 5 and index format 6 at version 0.21 give advice ending
// in (e.g. 0.21.x) and rebuild your project.
std::string Incompatibility::debug_string() const {
  return std::visit(
      Overloaded{
          [](const IndexMismatch& m) {
            const auto& idx = m.index_version;
            return "Library version: " + std::to_string(m.library_version.index_format_version) +
                   ", index version: " + std::to_string(idx.index_format_version) + ". " +
                   "Change sarvik to a version compatible with index format " +
                   std::to_string(idx.index_format_version) + " (e.g. " + std::to_string(idx.major) + "." +
                   std::to_string(idx.minor) + ".x) and rebuild your project.";
          },
          [](const CompressionMismatch& m) {
            // Both compression format names are quoted, and the advice names the index's format.
            return "Library was compiled with " + corvel::debug_quote(m.library_compression_format) +
                   " compression, index was compressed with " + corvel::debug_quote(m.index_compression_format) +
                   ". " + "Change the feature flag to " + corvel::debug_quote(m.index_compression_format) +
                   " and rebuild the library";
          },
      },
      value_);
}

std::string OpenDirectoryError::debug_string() const {
  return std::visit(Overloaded{
                        [](const DoesNotExist& v) { return "DoesNotExist(" + path_debug(v.path) + ")"; },
                        [](const NotADirectory& v) { return "NotADirectory(" + path_debug(v.path) + ")"; },
                        [](const FailedToCreateTempDir& v) { return "FailedToCreateTempDir(" + io_debug(v.error) + ")"; },
                        [](const IoError& v) {
                          // Written out here because this error's path field is directory_path,
                          // while the other I/O alternatives use io_fields with filepath.
                          return "IoError { io_error: " + io_debug(v.io_error) +
                                 ", directory_path: " + path_debug(v.directory_path) + " }";
                        },
                    },
                    value);
}

std::string OpenReadError::debug_string() const {
  return std::visit(Overloaded{
                        [](const FileDoesNotExist& v) { return "FileDoesNotExist(" + path_debug(v.path) + ")"; },
                        [](const IoError& v) { return io_fields(v.io_error, "filepath", v.filepath); },
                        [](const IncompatibleIndex& v) {
                          return "IncompatibleIndex(" + v.incompatibility.debug_string() + ")";
                        },
                    },
                    value);
}

std::string OpenWriteError::debug_string() const {
  return std::visit(Overloaded{
                        [](const FileAlreadyExists& v) { return "FileAlreadyExists(" + path_debug(v.path) + ")"; },
                        [](const IoError& v) { return io_fields(v.io_error, "filepath", v.filepath); },
                    },
                    value);
}

std::string DeleteError::debug_string() const {
  return std::visit(Overloaded{
                        [](const FileDoesNotExist& v) { return "FileDoesNotExist(" + path_debug(v.path) + ")"; },
                        [](const IoError& v) { return io_fields(v.io_error, "filepath", v.filepath); },
                    },
                    value);
}

// LockBusy carries no data, so only its name is printed.
std::string LockError::debug_string() const {
  return std::visit(Overloaded{
                        [](const LockBusy&) { return std::string("LockBusy"); },
                        [](const IoError& v) { return "IoError(" + io_debug(v.error) + ")"; },
                    },
                    value);
}

}  // namespace sarvik
