#pragma once
// The errors the table's readers and writers report.

#include <string_view>

#include "sarvik/common/io_error.hpp"
#include "sarvik/fst/error.hpp"

namespace sarvik::sstable {

/// The text of an index or footer that cannot be right.
inline constexpr std::string_view kCorruptionMessage = "SSTable corruption";

/// Invalid data, "SSTable corruption": a footer, index or block address that cannot be right.
[[nodiscard]] common::IoError sstable_corruption();
/// Invalid data, "SSTable corruption: " + `what`: a block whose keys or values cannot be decoded.
[[nodiscard]] common::IoError block_corruption(std::string_view what);
/// A transducer error as an input/output error: the writer's own error when it
/// wraps one, else kind other with the transducer error's display text.
[[nodiscard]] common::IoError fst_error_to_io_error(const fst::FstError& error);

}  // namespace sarvik::sstable
