#pragma once
// The byte that joins the segments of an encoded JSON path, in JSON terms and
// in the names of JSON columns.

namespace sarvik::common {

/// Separates the segments of an encoded JSON path.
inline constexpr char JSON_PATH_SEPARATOR = '\x01';

}  // namespace sarvik::common
