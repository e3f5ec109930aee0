#pragma once
// `OwnedBytes`: an immutable view into a shared byte buffer (an owned vector
// or a memory mapping) that keeps the buffer alive while any view exists.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sarvik/common/file_handle.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::common {

/// Shared, immutable bytes with cheap sub-views. Copies and sub-views share
/// the owner (atomic reference count); the bytes never change.
class OwnedBytes final : public FileHandle {
 public:
  /// Empty; allocates nothing.
  OwnedBytes() = default;
  /// Takes ownership of `bytes`; the view covers all of them.
  explicit OwnedBytes(std::vector<std::uint8_t> bytes);
  /// A view of `bytes`, which `owner` keeps alive (e.g. a shared memory mapping).
  OwnedBytes(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes)
      : owner_(std::move(owner)), data_(bytes.data()), len_(bytes.size()) {}

  /// Length 0, no data allocation.
  [[nodiscard]] static OwnedBytes empty() { return OwnedBytes(); }

  [[nodiscard]] ByteSpan as_slice() const { return ByteSpan(data_, len_); }
  [[nodiscard]] const std::uint8_t* data() const { return data_; }
  [[nodiscard]] std::size_t len() const override { return len_; }
  [[nodiscard]] std::uint8_t operator[](std::size_t i) const { return data_[i]; }

  /// The sub-view of `range`; start > end or end > len is a broken invariant.
  [[nodiscard]] OwnedBytes slice(ByteRange range) const;
  /// (first `at` bytes, the rest); `at` > len stops the process with "mid > len".
  [[nodiscard]] std::pair<OwnedBytes, OwnedBytes> split(std::size_t at) const;
  /// Drops the first `n` bytes from the view; `n` > len stops the process ("mid > len").
  void advance(std::size_t n);

  /// `slice` for ranges taken from file bytes: out of range -> unexpected end of input.
  [[nodiscard]] IoResult<OwnedBytes> try_slice(ByteRange range) const;
  /// `split` for positions taken from file bytes: past the end -> unexpected end of input.
  [[nodiscard]] IoResult<std::pair<OwnedBytes, OwnedBytes>> try_split(std::size_t at) const;
  /// `advance` for counts taken from file bytes: past the end -> unexpected end of input, view unchanged.
  [[nodiscard]] IoResult<void> try_advance(std::size_t n);

  /// As a `FileHandle`: the sub-view of `range`, never an error.
  [[nodiscard]] IoResult<OwnedBytes> read_bytes(ByteRange range) const override;
  /// "OwnedBytes(" + first min(len, 10) bytes as "[1, 2, 3]" + ", len=" + len + ")".
  [[nodiscard]] std::string debug_string() const override;

  friend bool operator==(const OwnedBytes& a, const OwnedBytes& b);

 private:
  std::shared_ptr<const void> owner_;
  const std::uint8_t* data_ = nullptr;
  std::size_t len_ = 0;
};

}  // namespace sarvik::common
