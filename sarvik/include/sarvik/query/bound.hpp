#pragma once
// `Bound`: one end of a range, included, excluded or open.

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

namespace sarvik {

/// One end of a range of values of type `T`.
template <typename T>
class Bound {
 public:
  enum class Kind : std::uint8_t { Included, Excluded, Unbounded };

  [[nodiscard]] static Bound included(T value) { return Bound(Kind::Included, std::move(value)); }
  [[nodiscard]] static Bound excluded(T value) { return Bound(Kind::Excluded, std::move(value)); }
  [[nodiscard]] static Bound unbounded() { return Bound(Kind::Unbounded, std::nullopt); }

  [[nodiscard]] Kind kind() const { return kind_; }
  /// The bounding value; null when unbounded.
  [[nodiscard]] const T* value() const { return value_ ? &*value_ : nullptr; }

  /// The same kind of bound over `f(value)`.
  template <typename F>
  [[nodiscard]] auto map(F&& f) const -> Bound<std::decay_t<std::invoke_result_t<F, const T&>>> {
    using U = std::decay_t<std::invoke_result_t<F, const T&>>;
    switch (kind_) {
      case Kind::Included: return Bound<U>::included(f(*value_));
      case Kind::Excluded: return Bound<U>::excluded(f(*value_));
      case Kind::Unbounded: break;
    }
    return Bound<U>::unbounded();
  }

  friend bool operator==(const Bound&, const Bound&) = default;

 private:
  Bound(Kind kind, std::optional<T> value) : kind_(kind), value_(std::move(value)) {}

  Kind kind_;
  std::optional<T> value_;
};

}  // namespace sarvik
