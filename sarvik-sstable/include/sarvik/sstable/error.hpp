#pragma once
// The errors the table's readers and writers report.

#include <string_view>

#include "sarvik/common/io_error.hpp"

namespace sarvik::sstable {

/// The text of an index or footer that cannot be right.
inline constexpr std::string_view kCorruptionMessage = "SSTable corruption";

/// Invalid data, "SSTable corruption": a footer, index or block address that cannot be right.
[[nodiscard]] common::IoError sstable_corruption();
/// Invalid data, "SSTable corruption: " + `what`: a block whose keys or values cannot be decoded.
[[nodiscard]] common::IoError block_corruption(std::string_view what);

}  // namespace sarvik::sstable
