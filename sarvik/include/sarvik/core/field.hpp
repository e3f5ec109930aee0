#pragma once
// `Field`: the number of a field in its schema.

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

namespace sarvik {

/// The number of a field in its schema: the position of its entry, from 0.
/// Meaningful only together with the schema that issued it.
class Field {
 public:
  constexpr Field() = default;
  [[nodiscard]] static constexpr Field from_field_id(std::uint32_t id) { return Field(id); }
  [[nodiscard]] constexpr std::uint32_t field_id() const { return id_; }

  /// "Field(" + number + ")".
  [[nodiscard]] std::string debug_text() const { return "Field(" + std::to_string(id_) + ")"; }

  friend constexpr bool operator==(Field, Field) = default;
  friend constexpr auto operator<=>(Field, Field) = default;

 private:
  constexpr explicit Field(std::uint32_t id) : id_(id) {}
  std::uint32_t id_ = 0;
};

}  // namespace sarvik

template <>
struct std::hash<sarvik::Field> {
  std::size_t operator()(sarvik::Field f) const noexcept { return std::hash<std::uint32_t>{}(f.field_id()); }
};
