#pragma once
// A writer that counts the bytes passing through it.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "sarvik/common/panic.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::common {

namespace detail {

template <class W>
struct WriterTraits {
  using Target = W;
  static Target& get(W& w) { return w; }
};
template <class T>
struct WriterTraits<T*> {
  using Target = T;
  static Target& get(T* w) { return *w; }
};
template <class T>
struct WriterTraits<std::unique_ptr<T>> {
  using Target = T;
  static Target& get(std::unique_ptr<T>& w) { return *w; }
};

template <class W>
inline constexpr bool kIsTerminating =
    std::is_base_of_v<TerminatingWrite, typename WriterTraits<W>::Target>;

template <class Derived, bool Terminating>
class CountingWriterBase : public Write {};

template <class Derived>
class CountingWriterBase<Derived, true> : public TerminatingWrite {
 public:
  /// Flushes the inner writer, then terminates it.
  [[nodiscard]] IoResult<void> terminate_ref() override {
    return static_cast<Derived*>(this)->terminate_inner();
  }
};

}  // namespace detail

/// Wraps an inner writer `W` (held by value, as `T*`, or as `std::unique_ptr<T>`)
/// and counts, from 0 at creation, exactly the bytes the inner writer accepted.
/// Counting writers nest; every level counts the same bytes. When the inner
/// writer is a `TerminatingWrite`, so is the counting writer.
template <class W>
class CountingWriter final
    : public detail::CountingWriterBase<CountingWriter<W>, detail::kIsTerminating<W>> {
 public:
  explicit CountingWriter(W inner) : inner_(std::move(inner)) {}

  /// The number of bytes written through this writer so far.
  [[nodiscard]] std::uint64_t written_bytes() const { return written_; }

  /// Adds the number of bytes the inner writer accepted.
  [[nodiscard]] IoResult<std::size_t> write(ByteSpan bytes) override {
    auto n = target().write(bytes);
    if (n) written_ += *n;
    return n;
  }
  /// Adds the full length once the inner `write_all` succeeded, nothing on failure.
  [[nodiscard]] IoResult<void> write_all(ByteSpan bytes) override {
    auto r = target().write_all(bytes);
    if (r) written_ += bytes.size();
    return r;
  }
  [[nodiscard]] IoResult<void> flush() override { return target().flush(); }

  /// The inner writer.
  [[nodiscard]] typename detail::WriterTraits<W>::Target& get_ref() { return target(); }
  /// Takes the inner writer back out; the count is dropped.
  [[nodiscard]] W finish() && { return std::move(inner_); }

 private:
  friend class detail::CountingWriterBase<CountingWriter<W>, detail::kIsTerminating<W>>;

  typename detail::WriterTraits<W>::Target& target() {
    return detail::WriterTraits<W>::get(inner_);
  }
  IoResult<void> terminate_inner() {
    if (auto r = target().flush(); !r) return r;
    return target().terminate_ref();
  }

  W inner_;
  std::uint64_t written_ = 0;
};

}  // namespace sarvik::common
