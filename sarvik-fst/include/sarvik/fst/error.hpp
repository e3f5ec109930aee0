#pragma once
// FstError: the error of every fallible operation of the transducer package.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "sarvik/common/io_error.hpp"

namespace sarvik::fst {

enum class FstErrorKind : std::uint8_t {
  Version,       ///< opening: the header's version is not 1 or 2
  Format,        ///< opening: the bytes cannot be a transducer
  DuplicateKey,  ///< building: a key equal to the previous one
  OutOfOrder,    ///< building: a key smaller than the previous one
  Io,            ///< building: the writer failed
};

/// A transducer error (version, format, duplicate key, out-of-order key) or an
/// input/output error of the builder's writer. Users of the package turn it into
/// input/output errors of their own.
class FstError {
 public:
  /// The version the reader expects (2).
  static constexpr std::uint64_t kExpectedVersion = 2;

  [[nodiscard]] static FstError version(std::uint64_t expected, std::uint64_t got);
  [[nodiscard]] static FstError format();
  [[nodiscard]] static FstError duplicate_key(std::span<const std::uint8_t> key);
  [[nodiscard]] static FstError out_of_order(std::span<const std::uint8_t> previous, std::span<const std::uint8_t> got);
  [[nodiscard]] static FstError io(common::IoError error);

  [[nodiscard]] FstErrorKind kind() const { return kind_; }
  /// Version error: the version expected and the version found.
  [[nodiscard]] std::uint64_t expected_version() const { return expected_; }
  [[nodiscard]] std::uint64_t found_version() const { return got_; }
  /// Duplicate key: the key; out-of-order key: the new key.
  [[nodiscard]] const std::vector<std::uint8_t>& key() const { return key_; }
  /// Out-of-order key: the previous key.
  [[nodiscard]] const std::vector<std::uint8_t>& previous_key() const { return previous_; }
  /// The writer's error for the Io kind, null otherwise (the error this one wraps;
  /// transducer errors wrap nothing).
  [[nodiscard]] const common::IoError* io_error() const { return kind_ == FstErrorKind::Io ? &io_ : nullptr; }
  /// The error as an input/output error: the writer's own error when it wraps
  /// one, else kind other with the display text.
  [[nodiscard]] common::IoError to_io_error() const;

  /// Display text, e.g. "Error inserting duplicate key: [255, 0]."
  [[nodiscard]] std::string to_string() const;
  /// Debug text: "Fst(<display>)" for a transducer error, "Io(<io debug>)" for a writer error.
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const FstError&, const FstError&) = default;

 private:
  explicit FstError(FstErrorKind kind) : kind_(kind) {}

  FstErrorKind kind_;
  std::uint64_t expected_ = 0;
  std::uint64_t got_ = 0;
  std::vector<std::uint8_t> key_;
  std::vector<std::uint8_t> previous_;
  common::IoError io_ = common::IoError::from_kind(common::IoErrorKind::Other);
};

template <class T>
using FstResult = std::expected<T, FstError>;

/// A key as text: the bytes themselves when they are valid UTF-8, otherwise the
/// decimal byte values as "[255, 0]".
[[nodiscard]] std::string format_bytes(std::span<const std::uint8_t> bytes);

}  // namespace sarvik::fst
