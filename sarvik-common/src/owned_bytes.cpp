/*
 * OwnedBytes is a byte view (data_, len_) that keeps its buffer alive through a shared owner.
 * Copies, slices and splits share the owner and only adjust the pointer and length, so the
 * underlying bytes are never copied. The plain slicing methods fail a check or panic on bad input,
 * and the try_ forms return UnexpectedEof instead.
 */
#include "sarvik/common/owned_bytes.hpp"

#include <algorithm>
#include <cstring>

#include "sarvik/common/panic.hpp"

namespace sarvik::common {

// The pointer is taken before owner is moved into owner_; moving a shared_ptr leaves the vector
// itself in place.
OwnedBytes::OwnedBytes(std::vector<std::uint8_t> bytes) {
  auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  data_ = owner->data();
  len_ = owner->size();
  owner_ = std::move(owner);
}

OwnedBytes OwnedBytes::slice(ByteRange range) const {
  check(range.start <= range.end, "start <= end");
  check(range.end <= len_, "end <= len");
  // The copy shares owner_, so the slice keeps the whole buffer alive, not just the sliced part.
  OwnedBytes out = *this;
  out.data_ = data_ + range.start;
  out.len_ = range.end - range.start;
  return out;
}

std::pair<OwnedBytes, OwnedBytes> OwnedBytes::split(std::size_t at) const {
  if (at > len_) panic("mid > len");
  OwnedBytes left = *this;
  OwnedBytes right = *this;
  left.len_ = at;
  right.data_ = data_ + at;
  right.len_ = len_ - at;
  return {std::move(left), std::move(right)};
}

void OwnedBytes::advance(std::size_t n) {
  if (n > len_) panic("mid > len");
  data_ += n;
  len_ -= n;
}

IoResult<OwnedBytes> OwnedBytes::try_slice(ByteRange range) const {
  if (range.start > range.end || range.end > len_) return std::unexpected(IoError::unexpected_eof());
  return slice(range);
}

IoResult<std::pair<OwnedBytes, OwnedBytes>> OwnedBytes::try_split(std::size_t at) const {
  if (at > len_) return std::unexpected(IoError::unexpected_eof());
  return split(at);
}

IoResult<void> OwnedBytes::try_advance(std::size_t n) {
  if (n > len_) return std::unexpected(IoError::unexpected_eof());
  advance(n);
  return {};
}

// Serves as the FileHandle read: it returns a shared view, and a bad range fails slice's checks
// rather than returning an error.
IoResult<OwnedBytes> OwnedBytes::read_bytes(ByteRange range) const { return slice(range); }

std::string OwnedBytes::debug_string() const {
  std::string out = "OwnedBytes([";
  const std::size_t shown = std::min<std::size_t>(len_, 10);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(data_[i]);
  }
  out += "], len=" + std::to_string(len_) + ")";
  return out;
}

bool operator==(const OwnedBytes& a, const OwnedBytes& b) {
  // Compares contents, not identity. memcmp is skipped for empty views, whose data pointer may be
  // null.
  return a.len_ == b.len_ && (a.len_ == 0 || std::memcmp(a.data_, b.data_, a.len_) == 0);
}

}  // namespace sarvik::common
