#pragma once
// The text of a failure the operating system reported by its error number.

#include <string>

namespace corvel {

/// The system's description of an errno value: "No such file or directory".
[[nodiscard]] std::string os_error_message(int code);

/// "{os_error_message(code)} (os error {code})": "Broken pipe (os error 32)".
[[nodiscard]] std::string os_error_text(int code);

}  // namespace corvel
