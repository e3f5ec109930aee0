#pragma once
// Bit sets of u32 values below a bound, held as 64-bit words: value v is bit
// v % 64 of word v / 64. `BitSet` is the mutable set; its serialized form is
// the body of a segment's ".del" file, read back as a `ReadOnlyBitSet`.
//
// Serialized form:
// | offset | width  | content                                      |
// |--------|--------|----------------------------------------------|
// | 0      | 4      | max_value, u32 little-endian                 |
// | 4      | 8 each | ceil(max_value / 64) words, u64 little-endian |

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "sarvik/common/io_error.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::common {

/// One 64-bit word of a bit set: bit i stands for value bucket * 64 + i.
class TinySet {
 public:
  constexpr TinySet() = default;
  constexpr explicit TinySet(std::uint64_t bits) : bits_(bits) {}
  [[nodiscard]] static constexpr TinySet empty() { return TinySet(0); }
  [[nodiscard]] static constexpr TinySet full() { return TinySet(~std::uint64_t{0}); }
  [[nodiscard]] static constexpr TinySet singleton(std::uint32_t b) { return TinySet(std::uint64_t{1} << b); }
  /// The values 0..n (n <= 64).
  [[nodiscard]] static constexpr TinySet range_lower(std::uint32_t n) {
    return n >= 64 ? full() : TinySet((std::uint64_t{1} << n) - 1);
  }

  [[nodiscard]] constexpr std::uint64_t bits() const { return bits_; }
  [[nodiscard]] constexpr bool is_empty() const { return bits_ == 0; }
  [[nodiscard]] constexpr std::uint32_t len() const { return static_cast<std::uint32_t>(std::popcount(bits_)); }
  [[nodiscard]] constexpr bool contains(std::uint32_t b) const { return (bits_ >> b) & 1; }
  /// Sets bit `b` (< 64); true when it was clear.
  constexpr bool insert_mut(std::uint32_t b) {
    const bool was_clear = !contains(b);
    bits_ |= std::uint64_t{1} << b;
    return was_clear;
  }
  /// Clears bit `b` (< 64); true when it was set.
  constexpr bool remove_mut(std::uint32_t b) {
    const bool was_set = contains(b);
    bits_ &= ~(std::uint64_t{1} << b);
    return was_set;
  }
  [[nodiscard]] constexpr TinySet intersect(TinySet other) const { return TinySet(bits_ & other.bits_); }
  /// The lowest set bit, none when empty.
  [[nodiscard]] constexpr std::optional<std::uint32_t> lowest() const {
    if (bits_ == 0) return std::nullopt;
    return static_cast<std::uint32_t>(std::countr_zero(bits_));
  }
  /// Removes and returns the lowest set bit, none when empty.
  constexpr std::optional<std::uint32_t> pop_lowest() {
    auto low = lowest();
    if (low) bits_ &= bits_ - 1;
    return low;
  }

  friend constexpr bool operator==(TinySet, TinySet) = default;

 private:
  std::uint64_t bits_ = 0;
};

/// Ascending iteration over the set values of a word array. Use in range-for
/// through `BitSet::iter()` / `ReadOnlyBitSet::iter()`.
class BitSetIterator {
 public:
  using value_type = std::uint32_t;
  using difference_type = std::ptrdiff_t;

  BitSetIterator() = default;
  /// `words` must outlive the iterator; `word_at` reads word i.
  BitSetIterator(const std::uint8_t* le_words, std::size_t num_words);

  [[nodiscard]] std::uint32_t operator*() const { return current_; }
  BitSetIterator& operator++();
  void operator++(int) { ++*this; }
  [[nodiscard]] bool operator==(std::default_sentinel_t) const { return done_; }
  /// The next value, none at the end (same walk as ++ / *).
  std::optional<std::uint32_t> next();

 private:
  void advance_to_next();

  const std::uint8_t* words_ = nullptr;
  std::size_t num_words_ = 0;
  std::size_t bucket_ = 0;
  TinySet remaining_;
  std::uint32_t current_ = 0;
  bool done_ = true;
};

/// A range over a bit set's values, for range-for.
struct BitSetRange {
  BitSetIterator first;
  [[nodiscard]] BitSetIterator begin() const { return first; }
  [[nodiscard]] std::default_sentinel_t end() const { return {}; }
};

class ReadOnlyBitSet;

/// A mutable set of u32 values below `max_value`, with a count of its values.
/// Bits at or above max_value are never set by its own operations.
class BitSet {
 public:
  /// Every value clear; ceil(max_value / 64) zero words.
  [[nodiscard]] static BitSet with_max_value(std::uint32_t max_value);
  /// Every value below max_value set; len = max_value.
  [[nodiscard]] static BitSet with_max_value_and_full(std::uint32_t max_value);

  /// Sets `value` (< max_value; a word past the last is a broken invariant).
  void insert(std::uint32_t value);
  /// Clears `value`.
  void remove(std::uint32_t value);
  [[nodiscard]] bool contains(std::uint32_t value) const;
  /// Number of values in the set.
  [[nodiscard]] std::uint64_t len() const { return len_; }
  [[nodiscard]] std::uint32_t max_value() const { return max_value_; }
  [[nodiscard]] std::size_t num_buckets() const { return words_.size(); }

  /// Keeps only the values also in `other`, word by word over the words both
  /// have, and recounts len over those words.
  void intersect_update(const ReadOnlyBitSet& other);
  /// First bucket at or after `bucket` whose word is not zero; none when all
  /// remaining are zero. `bucket` may equal num_buckets(); beyond is a broken invariant.
  [[nodiscard]] std::optional<std::uint32_t> first_non_empty_bucket(std::uint32_t bucket) const;
  /// The word of `bucket`; past the last is a broken invariant.
  [[nodiscard]] TinySet tinyset(std::uint32_t bucket) const;
  /// Values in ascending order.
  [[nodiscard]] BitSetRange iter() const;

  /// Writes the serialized form, then flushes; the writer's error is returned
  /// (bytes already written stay).
  [[nodiscard]] IoResult<void> serialize(Write& writer) const;

 private:
  BitSet(std::vector<std::uint64_t> words, std::uint64_t len, std::uint32_t max_value)
      : words_(std::move(words)), len_(len), max_value_(max_value) {}

  std::vector<std::uint64_t> words_;
  std::uint64_t len_ = 0;
  std::uint32_t max_value_ = 0;
};

/// A serialized `BitSet` read in place (the words stay in the `OwnedBytes`).
class ReadOnlyBitSet {
 public:
  ReadOnlyBitSet() = default;
  /// Opens the serialized form. Fewer than 4 bytes fails with unexpected end of
  /// input; a body that is not exactly ceil(max_value / 64) words (8 bytes
  /// each) fails with invalid data.
  [[nodiscard]] static IoResult<ReadOnlyBitSet> open(OwnedBytes data);

  [[nodiscard]] bool contains(std::uint32_t value) const;
  [[nodiscard]] std::uint32_t max_value() const { return max_value_; }
  [[nodiscard]] std::size_t num_buckets() const { return words_.len() / 8; }
  /// The word of `bucket` (< num_buckets(), a broken invariant otherwise).
  [[nodiscard]] TinySet tinyset(std::uint32_t bucket) const;
  /// Number of set bits (population count over all words).
  [[nodiscard]] std::uint64_t len() const;
  /// Values in ascending order.
  [[nodiscard]] BitSetRange iter() const;
  /// The words as little-endian bytes.
  [[nodiscard]] const OwnedBytes& as_bytes() const { return words_; }

 private:
  friend class BitSet;
  friend IoResult<ReadOnlyBitSet> intersect_bitsets(const ReadOnlyBitSet&, const ReadOnlyBitSet&);
  ReadOnlyBitSet(OwnedBytes words, std::uint32_t max_value) : words_(std::move(words)), max_value_(max_value) {}

  OwnedBytes words_;
  std::uint32_t max_value_ = 0;
};

/// A new set over fresh bytes holding the word-wise AND of `left` and `right`,
/// with their max_value. Sets of different max_value (possible only with a
/// damaged ".del" file) fail with invalid data.
[[nodiscard]] IoResult<ReadOnlyBitSet> intersect_bitsets(const ReadOnlyBitSet& left, const ReadOnlyBitSet& right);

}  // namespace sarvik::common
