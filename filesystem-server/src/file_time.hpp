#pragma once
// File time text: how pelmora writes a file's times in its results, an
// RFC 3339 time in UTC with the offset written "+00:00".

#include <cstdint>
#include <string>

namespace pelmora {

/// The time `seconds` + `nanoseconds` after 1970-01-01T00:00:00 UTC as
/// "YYYY-MM-DDThh:mm:ss[.fff|.ffffff|.fffffffff]+00:00": the fraction only
/// when the nanoseconds are not zero, with 3, 6 or 9 digits (the fewest that
/// hold it exactly); a year above 9999 with a leading "+". "unknown" for a
/// time before 1970 or past the last day of the year 262143.
[[nodiscard]] std::string file_time_text(std::int64_t seconds, std::int64_t nanoseconds);

/// The text used where the platform supplies no time at all.
inline constexpr const char* kUnknownTime = "unknown";

}  // namespace pelmora
