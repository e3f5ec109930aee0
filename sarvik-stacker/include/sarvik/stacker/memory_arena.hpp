#pragma once
// `MemoryArena`: append-only memory in zeroed 1 MiB pages, released all at
// once with the arena. An address is page id << 20 | offset in the page.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace sarvik::stacker {

/// An arena address; `kNullAddr` is never valid and marks "none".
using Addr = std::uint32_t;
inline constexpr Addr kNullAddr = 0xFFFF'FFFF;

/// Offset bits of an address (page size 2^20).
inline constexpr std::uint32_t kNumBitsPageAddr = 20;
/// 1 MiB pages: big enough that indexing rarely adds one, small enough to waste little.
inline constexpr std::size_t kPageSize = std::size_t{1} << kNumBitsPageAddr;
/// 4096 pages of 1 MiB: the 32-bit address space of the arena (4 GiB).
inline constexpr std::size_t kMaxPages = 4096;

/// Append-only memory. Data is read and written unaligned in native byte
/// order. Owned by one writer thread; not thread-safe.
class MemoryArena {
 public:
  /// One empty page.
  MemoryArena();

  /// Takes `len` bytes (<= 1 MiB) from the last page, or from a new page when
  /// they do not fit there.
  [[nodiscard]] Addr allocate(std::size_t len);
  /// Appends a zeroed page whose first `len` bytes count as used; returns its
  /// address (offset 0). Past 4096 pages the process stops with
  /// "assertion failed: page_id < 4096".
  [[nodiscard]] Addr add_page(std::size_t len);

  /// Bytes held: pages x 1 MiB.
  [[nodiscard]] std::size_t mem_usage() const { return pages_.size() * kPageSize; }
  [[nodiscard]] std::size_t num_pages() const { return pages_.size(); }

  /// `len` bytes at `addr` (within one page).
  [[nodiscard]] const std::uint8_t* slice(Addr addr, std::size_t len) const;
  [[nodiscard]] std::uint8_t* slice_mut(Addr addr, std::size_t len);

  /// Reads a trivially copyable value at `addr`.
  template <class T>
  [[nodiscard]] T read(Addr addr) const {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, slice(addr, sizeof(T)), sizeof(T));
    return value;
  }
  /// Writes a trivially copyable value at `addr`.
  template <class T>
  void write_at(Addr addr, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(slice_mut(addr, sizeof(T)), &value, sizeof(T));
  }

 private:
  struct FreeDeleter {
    void operator()(std::uint8_t* p) const;
  };
  struct Page {
    std::unique_ptr<std::uint8_t[], FreeDeleter> data;
    std::size_t len = 0;
  };
  std::vector<Page> pages_;
};

[[nodiscard]] constexpr std::uint32_t page_id_of(Addr addr) { return addr >> kNumBitsPageAddr; }
[[nodiscard]] constexpr std::uint32_t page_offset_of(Addr addr) { return addr & ((1u << kNumBitsPageAddr) - 1); }
[[nodiscard]] constexpr Addr make_addr(std::uint32_t page_id, std::uint32_t offset) {
  return (page_id << kNumBitsPageAddr) | offset;
}

}  // namespace sarvik::stacker
