#pragma once
// The aggregation error carried by `SarvikError::AggregationError`. No
// aggregation runs in this system, but its texts are part of the error's display.

#include <cstdint>
#include <string>
#include <variant>

#include "sarvik/common/byte_count.hpp"

namespace sarvik {

/// A date-histogram parameter that could not be parsed.
struct DateHistogramParseError {
  enum class Kind : std::uint8_t { UnitNotRecognized, NumberMissing, UnitMissing, InvalidOffset, OutOfBounds };
  Kind kind = Kind::UnitNotRecognized;
  std::string text;

  /// e.g. UnitMissing("10").
  [[nodiscard]] std::string debug_string() const;
};

/// An aggregation failure.
struct AggregationError {
  struct InternalError { std::string text; };
  struct InvalidRequest { std::string text; };
  struct DateHistogramParse { DateHistogramParseError error; };
  struct MemoryExceeded { common::ByteCount limit; common::ByteCount current; };
  struct BucketLimitExceeded { std::uint32_t limit; std::uint32_t current; };
  std::variant<InternalError, InvalidRequest, DateHistogramParse, MemoryExceeded, BucketLimitExceeded> value;

  /// "InternalError: \"x\"", "InvalidRequest: \"x\"",
  /// "Date histogram parse error: UnitMissing(\"10\")",
  /// "Aborting aggregation because memory limit was exceeded. Limit: 1.00 KB, Current: 2.00 KB",
  /// "Aborting aggregation because bucket limit was exceeded. Limit: 1, Current: 2".
  [[nodiscard]] std::string to_string() const;
  /// InternalError("x"), ..., MemoryExceeded { limit: 1.00 KB, current: 2.00 KB },
  /// BucketLimitExceeded { limit: 1, current: 2 }.
  [[nodiscard]] std::string debug_string() const;
};

}  // namespace sarvik
