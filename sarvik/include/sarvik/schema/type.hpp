#pragma once
// `Type`: the value type of a term and its code byte.

#include <cstdint>
#include <optional>
#include <string_view>

namespace sarvik {

/// The value type of a term; the enumerator's value is the code byte that terms
/// carry after their field id.
enum class Type : std::uint8_t {
  Str = 's',
  U64 = 'u',
  I64 = 'i',
  F64 = 'f',
  Bool = 'o',
  Date = 'd',
  Facet = 'h',
  Bytes = 'b',
  Json = 'j',
  IpAddr = 'p',
};

/// The code byte of a type.
[[nodiscard]] constexpr std::uint8_t to_code(Type type) { return static_cast<std::uint8_t>(type); }

/// The type of a code byte; none for a byte that is not one of the ten codes.
[[nodiscard]] constexpr std::optional<Type> type_from_code(std::uint8_t code) {
  switch (code) {
    case 's': case 'u': case 'i': case 'f': case 'o': case 'd': case 'h': case 'b': case 'j': case 'p':
      return static_cast<Type>(code);
    default:
      return std::nullopt;
  }
}

/// The type's name, its debug text: "Str", "U64", … "IpAddr".
[[nodiscard]] constexpr std::string_view type_name(Type type) {
  switch (type) {
    case Type::Str: return "Str";
    case Type::U64: return "U64";
    case Type::I64: return "I64";
    case Type::F64: return "F64";
    case Type::Bool: return "Bool";
    case Type::Date: return "Date";
    case Type::Facet: return "Facet";
    case Type::Bytes: return "Bytes";
    case Type::Json: return "Json";
    case Type::IpAddr: return "IpAddr";
  }
  return "";
}

}  // namespace sarvik
