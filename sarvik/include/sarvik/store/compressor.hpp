#pragma once
// `Compressor`: how the document store compresses its blocks, as the index
// settings name it ("none" or "lz4") and as the store footer numbers it.

#include <cstdint>
#include <string_view>

namespace sarvik {

/// Block compression of the document store; the value is the footer's id byte.
enum class Compressor : std::uint8_t {
  None = 0,
  Lz4 = 1,
};

/// "none" or "lz4", the name "meta.json" writes.
[[nodiscard]] constexpr std::string_view compressor_name(Compressor compressor) {
  return compressor == Compressor::None ? "none" : "lz4";
}

}  // namespace sarvik
