#pragma once
// Byte sinks: `Write` (what every serializer writes into), `TerminatingWrite`
// (a sink that must be finished explicitly, such as a segment file), and an
// in-memory `VecWriter`.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sarvik/common/io_error.hpp"

namespace sarvik::common {

/// Read-only bytes; readers take a `ByteSpan&` and advance it past what they consume.
using ByteSpan = std::span<const std::uint8_t>;

/// A byte sink. Not thread-safe; one writer thread at a time.
class Write {
 public:
  virtual ~Write() = default;

  /// Hands a prefix of `bytes` to the sink and returns its length (0 only when
  /// `bytes` is empty or the sink accepts nothing more).
  [[nodiscard]] virtual IoResult<std::size_t> write(ByteSpan bytes) = 0;
  /// Pushes buffered bytes on to the next level.
  [[nodiscard]] virtual IoResult<void> flush() = 0;
  /// Writes every byte by repeated `write`; a `write` that accepts nothing
  /// fails with `IoError::write_zero()`. Bytes accepted before a failure stay written.
  [[nodiscard]] virtual IoResult<void> write_all(ByteSpan bytes);
};

/// A sink that must be finished by `terminate_ref` (or `terminate`) for its
/// output to be complete; dropping it unfinished leaves an incomplete file.
class TerminatingWrite : public Write {
 public:
  /// Finishes the sink (footer, sync, ...). Called at most once; writing
  /// afterwards is a broken invariant.
  [[nodiscard]] virtual IoResult<void> terminate_ref() = 0;
};

/// Terminates `writer` and drops it, returning the result of `terminate_ref`.
[[nodiscard]] IoResult<void> terminate(std::unique_ptr<TerminatingWrite> writer);

/// Terminates a writer held by value and drops it.
template <std::derived_from<TerminatingWrite> W>
[[nodiscard]] IoResult<void> terminate(W writer) {
  return writer.terminate_ref();
}

/// The writer a destination held by value, as a pointer or as a smart pointer
/// stands for (writers generic over how they hold their destination use it).
template <class W>
[[nodiscard]] Write& deref_writer(W& w) {
  if constexpr (requires { *w; }) {
    return *w;
  } else {
    return w;
  }
}

/// A growable in-memory sink; writes never fail.
class VecWriter final : public Write {
 public:
  VecWriter() = default;
  /// Appends to `initial`.
  explicit VecWriter(std::vector<std::uint8_t> initial) : buffer_(std::move(initial)) {}

  [[nodiscard]] IoResult<std::size_t> write(ByteSpan bytes) override;
  [[nodiscard]] IoResult<void> write_all(ByteSpan bytes) override;
  [[nodiscard]] IoResult<void> flush() override { return {}; }

  /// The bytes written so far.
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return buffer_; }
  [[nodiscard]] std::vector<std::uint8_t>& buffer() { return buffer_; }
  /// Moves the bytes out, leaving the writer empty.
  [[nodiscard]] std::vector<std::uint8_t> take() { return std::move(buffer_); }

 private:
  std::vector<std::uint8_t> buffer_;
};

}  // namespace sarvik::common
