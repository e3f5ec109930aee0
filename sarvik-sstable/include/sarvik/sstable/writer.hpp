#pragma once
// `Writer`: writes a sorted-string table.
//
// File layout (little-endian):
// | part         | width    | content                                             |
// |--------------|----------|-----------------------------------------------------|
// | blocks       | variable | block 0, block 1, ... in key order (block.hpp)      |
// | end marker   | u32      | 0                                                   |
// | index region | variable | the block index (sstable_index.hpp), ending with the |
// |              |          | u64 FST length                                      |
// | index offset | u64      | position right after the end marker                 |
// | num keys     | u64      | keys inserted                                       |
// | version      | u32      | 3                                                   |

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "sarvik/common/io_error.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/sstable/value.hpp"

namespace sarvik::sstable {

/// The version the writer writes.
inline constexpr std::uint32_t kSSTableVersion = 3;
/// Footer: u64 index offset, u64 number of keys, u32 version.
inline constexpr std::size_t kFooterLen = 20;

/// Writes a table of kind `S` (`VoidSSTable` or `RangeSSTable`, value.hpp)
/// into an engine writer the caller owns and keeps alive until `finish`.
/// Keys must be strictly increasing over the whole table; a key that is not
/// is a broken invariant. After an error the writer must be abandoned.
template <class S>
class Writer {
 public:
  using Value = typename S::Value;

  explicit Writer(common::Write& dest);
  ~Writer();
  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;

  /// Adds the next key with its value. Errors come from writing a finished block.
  [[nodiscard]] common::IoResult<void> insert(common::ByteSpan key, const Value& value);
  [[nodiscard]] common::IoResult<void> insert(std::string_view key, const Value& value) {
    return insert(common::ByteSpan(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()), value);
  }

  /// Writes the last block, the end marker, the index and the footer, and
  /// flushes the destination.
  [[nodiscard]] common::IoResult<void> finish() &&;

  /// Keys inserted so far.
  [[nodiscard]] std::uint64_t num_terms() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

extern template class Writer<VoidSSTable>;
extern template class Writer<RangeSSTable>;

}  // namespace sarvik::sstable
