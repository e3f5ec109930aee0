#pragma once
// Bound: one end of a key range.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace sarvik::fst {

/// Bytewise key order, a proper prefix before its extensions: <0, 0 or >0.
[[nodiscard]] inline int compare_keys(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  if (n > 0) {
    if (const int c = std::memcmp(a.data(), b.data(), n); c != 0) return c;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

/// `Included` or `Excluded` key bytes, or `Unbounded`. Keys compare bytewise,
/// a proper prefix before its extensions.
class Bound {
 public:
  enum class Kind : std::uint8_t { Included, Excluded, Unbounded };

  Bound() = default;
  [[nodiscard]] static Bound included(std::span<const std::uint8_t> key) { return Bound(Kind::Included, key); }
  [[nodiscard]] static Bound excluded(std::span<const std::uint8_t> key) { return Bound(Kind::Excluded, key); }
  [[nodiscard]] static Bound unbounded() { return Bound(); }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }

  /// As an upper bound, whether `key` lies beyond it (Included b: key > b; Excluded b: key >= b).
  [[nodiscard]] bool exceeded_by(std::span<const std::uint8_t> key) const noexcept {
    if (kind_ == Kind::Unbounded) return false;
    const int cmp = compare_keys(key, bytes_);
    return kind_ == Kind::Included ? cmp > 0 : cmp >= 0;
  }
  /// As a lower bound, whether `key` lies before it (Included b: key < b; Excluded b: key <= b).
  [[nodiscard]] bool subceeded_by(std::span<const std::uint8_t> key) const noexcept {
    if (kind_ == Kind::Unbounded) return false;
    const int cmp = compare_keys(key, bytes_);
    return kind_ == Kind::Included ? cmp < 0 : cmp <= 0;
  }
  /// Unbounded, or bounded by the empty key.
  [[nodiscard]] bool is_empty() const noexcept { return kind_ == Kind::Unbounded || bytes_.empty(); }
  /// Everything but `Excluded`.
  [[nodiscard]] bool is_inclusive() const noexcept { return kind_ != Kind::Excluded; }

 private:
  Bound(Kind kind, std::span<const std::uint8_t> key) : kind_(kind), bytes_(key.begin(), key.end()) {}

  Kind kind_ = Kind::Unbounded;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace sarvik::fst
