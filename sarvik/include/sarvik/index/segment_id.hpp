#pragma once
// `SegmentId`: the identity of a segment, a random version-4 UUID, with its
// text forms: 32 lowercase hex digits in file names, the 36-character
// hyphenated form in "meta.json", and "Seg(\"0a1b2c3d\")" in logs.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace sarvik {

class SegmentId {
 public:
  /// The 16 bytes of the UUID, most significant first.
  using Bytes = std::array<std::uint8_t, 16>;

  /// A fresh random version-4 UUID.
  [[nodiscard]] static SegmentId generate_random();
  [[nodiscard]] static SegmentId from_bytes(const Bytes& bytes) { return SegmentId(bytes); }
  /// Reads any of the usual UUID forms: 32 hex digits, 8-4-4-4-12 hyphenated,
  /// hyphenated in braces, or "urn:uuid:" and the hyphenated form; digits in
  /// either case. Anything else gives a message naming what is wrong.
  [[nodiscard]] static std::expected<SegmentId, std::string> from_uuid_string(std::string_view text);

  [[nodiscard]] const Bytes& uuid_bytes() const { return bytes_; }
  /// 32 lowercase hex digits, the form file names use.
  [[nodiscard]] std::string uuid_string() const;
  /// 36 characters, lowercase hex in groups of 8-4-4-4-12 joined by "-", the
  /// form "meta.json" uses.
  [[nodiscard]] std::string hyphenated_string() const;
  /// The first 8 hex digits.
  [[nodiscard]] std::string short_uuid_string() const;
  /// Display and debug form: Seg("0a1b2c3d").
  [[nodiscard]] std::string to_string() const;
  [[nodiscard]] std::string debug_string() const { return to_string(); }

  friend auto operator<=>(const SegmentId&, const SegmentId&) = default;

 private:
  explicit SegmentId(const Bytes& bytes) : bytes_(bytes) {}
  Bytes bytes_;
};

/// Hash of segment ids keyed by a random per-process key, so the iteration
/// order of hashed registers is not something callers can come to rely on.
struct SegmentIdHash {
  [[nodiscard]] std::size_t operator()(const SegmentId& id) const;
};

/// "[Seg(\"0a1b2c3d\"), Seg(\"...\")]": the debug form of a list of ids.
[[nodiscard]] std::string segment_ids_debug(std::span<const SegmentId> ids);

}  // namespace sarvik
