#pragma once
// Value kinds of a table. A kind names its value type, the `ValueWriter`
// that turns a block's values into its values section and the `ValueReader`
// that reads them back:
//
//   struct Kind {
//     using Value = ...;
//     using ValueWriter = ...;   // write(const Value&); serialize_block(bytes&) const; clear()
//     using ValueReader = ...;   // load(ByteSpan) -> IoResult<consumed>; value(i); num_values()
//   };
//
// Values sections (LEB128 integers, see vint.hpp):
//
// | kind          | values section                                                    |
// |---------------|-------------------------------------------------------------------|
// | VoidSSTable   | empty                                                             |
// | RangeSSTable  | count c = keys + 1, first start, then c - 1 lengths; key i covers |
// |               | [start_i, start_i + length_i) and the next range starts there     |

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "sarvik/common/file_handle.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::sstable {

/// The value of a key that carries none.
struct VoidValue {
  friend bool operator==(VoidValue, VoidValue) = default;
};

/// Writes nothing.
class VoidValueWriter {
 public:
  void write(const VoidValue&) {}
  void serialize_block(std::vector<std::uint8_t>&) const {}
  void clear() {}
};

/// Reads nothing; every key has the void value.
class VoidValueReader {
 public:
  [[nodiscard]] common::IoResult<std::size_t> load(common::ByteSpan) { return 0; }
  [[nodiscard]] const VoidValue& value(std::size_t) const { return value_; }
  [[nodiscard]] std::size_t num_values() const { return std::numeric_limits<std::size_t>::max(); }

 private:
  VoidValue value_;
};

/// Keys without values: the sorted term list of a byte or text column.
struct VoidSSTable {
  using Value = VoidValue;
  using ValueWriter = VoidValueWriter;
  using ValueReader = VoidValueReader;
};

/// Buffers the boundaries of a block's byte ranges. Ranges of one block must
/// follow each other: a range that does not start where the previous one
/// ended is a broken invariant.
class RangeValueWriter {
 public:
  void write(const common::ByteRange& range);
  /// Appends count, first boundary and the differences, all LEB128.
  void serialize_block(std::vector<std::uint8_t>& out) const;
  void clear() { boundaries_.clear(); }

 private:
  std::vector<std::uint64_t> boundaries_;
};

/// Reads the byte ranges of one block.
class RangeValueReader {
 public:
  /// Parses the values section at the front of `data`; returns the bytes it
  /// took. A count or length that runs past the data is invalid data.
  [[nodiscard]] common::IoResult<std::size_t> load(common::ByteSpan data);
  [[nodiscard]] const common::ByteRange& value(std::size_t idx) const { return values_[idx]; }
  [[nodiscard]] std::size_t num_values() const { return values_.size(); }

 private:
  std::vector<common::ByteRange> values_;
};

/// Keys with contiguous byte ranges: the directory of a columnar file.
struct RangeSSTable {
  using Value = common::ByteRange;
  using ValueWriter = RangeValueWriter;
  using ValueReader = RangeValueReader;
};

}  // namespace sarvik::sstable
