/*
 * Implements two bit sets over 64-value words, where value v lives in word v / 64 at bit v % 64.
 * BitSet keeps its words in a vector, tracks its element count in len_ and can be changed.
 * ReadOnlyBitSet reads the serialized form: a 4-byte little-endian max_value header followed by
 * little-endian words. BitSet::serialize writes the same layout that ReadOnlyBitSet::open parses.
 * Both types iterate through BitSetIterator, which turns each word into a TinySet and pops bits
 * from lowest to highest, so values come out in ascending order.
 */
#include "sarvik/common/bitset.hpp"

#include <array>
#include <cstring>

#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/common/panic.hpp"

namespace sarvik::common {

namespace {

// Reads the i-th 8-byte word starting at byte offset 8 * i, so the caller must keep i below the
// word count.
std::uint64_t load_word(const std::uint8_t* words, std::size_t i) {
  return load_le<std::uint64_t>(words + 8 * i);
}

// Rounds up to whole 64-bit words: max_value 0 gives 0 words, 64 gives 1 and 65 gives 2.
std::size_t num_words_for(std::uint32_t max_value) {
  return (static_cast<std::size_t>(max_value) + 63) / 64;
}

}  // namespace

// ---- iteration -------------------------------------------------------------

BitSetIterator::BitSetIterator(const std::uint8_t* le_words, std::size_t num_words)
    : words_(le_words), num_words_(num_words), bucket_(0), done_(false) {
  // With no words the iterator starts empty; advance_to_next then runs past the end at once and
  // sets done_.
  remaining_ = num_words_ > 0 ? TinySet(load_word(words_, 0)) : TinySet::empty();
  advance_to_next();
}

// Pops the lowest set bit of the current word. If the word is empty it loads the next word, and it
// sets done_ once all words are used. The element is bucket * 64 + bit, so bit 3 of word 2 yields
// 131.
void BitSetIterator::advance_to_next() {
  while (true) {
    if (auto low = remaining_.pop_lowest()) {
      current_ = static_cast<std::uint32_t>(bucket_ * 64) + *low;
      return;
    }
    ++bucket_;
    if (bucket_ >= num_words_) {
      done_ = true;
      return;
    }
    remaining_ = TinySet(load_word(words_, bucket_));
  }
}

BitSetIterator& BitSetIterator::operator++() {
  if (!done_) advance_to_next();
  return *this;
}

// Returns the element found by the previous advance, then moves ahead, so the constructor's first
// advance is what makes the first call return the smallest element.
std::optional<std::uint32_t> BitSetIterator::next() {
  if (done_) return std::nullopt;
  const std::uint32_t v = current_;
  advance_to_next();
  return v;
}

// ---- BitSet ----------------------------------------------------------------

BitSet BitSet::with_max_value(std::uint32_t max_value) {
  // All words start at zero and len_ at 0; the bucket count is derived from max_value, not stored
  // separately.
  return BitSet(std::vector<std::uint64_t>(num_words_for(max_value), 0), 0, max_value);
}

// Every word starts as all ones. A partial last word is rebuilt from range_lower(max_value % 64),
// and len_ is set to max_value. For example, max_value 70 gives two words, the second built from
// range_lower(6).
BitSet BitSet::with_max_value_and_full(std::uint32_t max_value) {
  std::vector<std::uint64_t> words(num_words_for(max_value), ~std::uint64_t{0});
  if (max_value % 64 != 0) words.back() = TinySet::range_lower(max_value % 64).bits();
  return BitSet(std::move(words), max_value, max_value);
}

// Values beyond the allocated words fail the check. len_ grows only when insert_mut reports a
// change, so inserting a value twice counts it once. remove below mirrors this.
void BitSet::insert(std::uint32_t value) {
  const std::size_t bucket = value / 64;
  check(bucket < words_.size(), "index out of bounds");
  TinySet t(words_[bucket]);
  if (t.insert_mut(value % 64)) ++len_;
  words_[bucket] = t.bits();
}

void BitSet::remove(std::uint32_t value) {
  const std::size_t bucket = value / 64;
  check(bucket < words_.size(), "index out of bounds");
  TinySet t(words_[bucket]);
  if (t.remove_mut(value % 64)) --len_;
  words_[bucket] = t.bits();
}

// Unlike insert and remove, an out-of-range value is simply not a member rather than a failed
// check.
bool BitSet::contains(std::uint32_t value) const {
  const std::size_t bucket = value / 64;
  if (bucket >= words_.size()) return false;
  return TinySet(words_[bucket]).contains(value % 64);
}

// ANDs word by word over the shorter of the two bucket counts. It then recomputes len_ from the
// popcount of those words instead of adjusting the old count.
void BitSet::intersect_update(const ReadOnlyBitSet& other) {
  const std::size_t n = std::min(words_.size(), other.num_buckets());
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    words_[i] &= load_word(other.words_.data(), i);
    count += static_cast<std::uint64_t>(std::popcount(words_[i]));
  }
  len_ = count;
}

// A start equal to the bucket count passes the check and returns nullopt; anything above it fails.
std::optional<std::uint32_t> BitSet::first_non_empty_bucket(std::uint32_t bucket) const {
  check(bucket <= words_.size(), "bucket <= num_buckets");
  for (std::size_t i = bucket; i < words_.size(); ++i) {
    if (words_[i] != 0) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

TinySet BitSet::tinyset(std::uint32_t bucket) const {
  check(bucket < words_.size(), "index out of bounds");
  return TinySet(words_[bucket]);
}

BitSetRange BitSet::iter() const {
  return BitSetRange{BitSetIterator(reinterpret_cast<const std::uint8_t*>(words_.data()), words_.size())};
}

// Builds the whole image in one buffer: 4 bytes of max_value, then 8 bytes per word. The
// empty-vector guard avoids calling memcpy on a possibly null data pointer. The writer is flushed
// after the write.
IoResult<void> BitSet::serialize(Write& writer) const {
  std::vector<std::uint8_t> buf(4 + 8 * words_.size());
  std::memcpy(buf.data(), &max_value_, 4);
  if (!words_.empty()) std::memcpy(buf.data() + 4, words_.data(), 8 * words_.size());
  if (auto r = writer.write_all(buf); !r) return r;
  return writer.flush();
}

// ---- ReadOnlyBitSet ----------------------------------------------------------

IoResult<ReadOnlyBitSet> ReadOnlyBitSet::open(OwnedBytes data) {
  // The body must be exactly the word count implied by the header, so max_value 100 needs 2 words,
  // or 16 bytes. A longer or shorter body is rejected as invalid data.
  if (data.len() < 4) {
    return std::unexpected(IoError::custom(IoErrorKind::UnexpectedEof, "bit set shorter than its 4-byte header"));
  }
  auto [header, words] = data.split(4);
  const auto max_value = load_le<std::uint32_t>(header.data());
  const std::size_t expected = 8 * num_words_for(max_value);
  if (words.len() != expected) {
    return std::unexpected(IoError::invalid_data("bit set body of " + std::to_string(words.len()) +
                                                 " bytes does not match max_value " + std::to_string(max_value) +
                                                 " (expected " + std::to_string(expected) + ")"));
  }
  return ReadOnlyBitSet(std::move(words), max_value);
}

bool ReadOnlyBitSet::contains(std::uint32_t value) const {
  const std::size_t bucket = value / 64;
  if (bucket >= num_buckets()) return false;
  return TinySet(load_word(words_.data(), bucket)).contains(value % 64);
}

TinySet ReadOnlyBitSet::tinyset(std::uint32_t bucket) const {
  check(bucket < num_buckets(), "index out of bounds");
  return TinySet(load_word(words_.data(), bucket));
}

// Not cached: each call counts set bits across every word.
std::uint64_t ReadOnlyBitSet::len() const {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < num_buckets(); ++i) {
    count += static_cast<std::uint64_t>(std::popcount(load_word(words_.data(), i)));
  }
  return count;
}

BitSetRange ReadOnlyBitSet::iter() const { return BitSetRange{BitSetIterator(words_.data(), num_buckets())}; }

// Both sets must have the same max_value and body length. The result is a new buffer owned by the
// returned set, and neither input is modified.
IoResult<ReadOnlyBitSet> intersect_bitsets(const ReadOnlyBitSet& left, const ReadOnlyBitSet& right) {
  if (left.max_value() != right.max_value() || left.words_.len() != right.words_.len()) {
    return std::unexpected(IoError::invalid_data("cannot intersect bit sets of different sizes (max_value " +
                                                 std::to_string(left.max_value()) + " and " +
                                                 std::to_string(right.max_value()) + ")"));
  }
  const std::size_t n = left.num_buckets();
  std::vector<std::uint8_t> out(8 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t w = load_word(left.words_.data(), i) & load_word(right.words_.data(), i);
    std::memcpy(out.data() + 8 * i, &w, 8);
  }
  return ReadOnlyBitSet(OwnedBytes(std::move(out)), left.max_value());
}

}  // namespace sarvik::common
