#pragma once
// Loops of the pull reader that records are read with: every element of an
// array, every member of an object, a record given as an object or as an
// array of its values, and a whole text holding one value. They report the
// reader's own failures unchanged, and stop at the first failure of the caller.

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "corvel/json.hpp"

namespace corvel::json {

/// Consumes an array (or fails like Reader::begin_array with `what`) and calls
/// `on_element()` -> std::expected<void, Error> with the reader on each element,
/// which the callee must consume.
template <class OnElement>
[[nodiscard]] std::expected<void, Error> read_elements(Reader& reader, std::string_view what, OnElement&& on_element) {
  if (auto begun = reader.begin_array(what); !begun) return begun;
  while (true) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    if (auto done = on_element(); !done) return done;
  }
}

/// Consumes an object (or fails like Reader::begin_object with `what`) and calls
/// `on_member(std::string key)` -> std::expected<void, Error> with the reader on
/// each member's value, which the callee must consume (read or skip).
template <class OnMember>
[[nodiscard]] std::expected<void, Error> read_members(Reader& reader, std::string_view what, OnMember&& on_member) {
  if (auto begun = reader.begin_object(what); !begun) return begun;
  while (true) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return {};
    if (auto done = on_member(std::move(**key)); !done) return done;
  }
}

/// Reads a record whose fields are `names`: an object (any order, unknown keys
/// skipped, each field required once: "duplicate field `k`" / "missing field
/// `k`") or an array of exactly those values in that order ("invalid length
/// {i}, expected {expecting} with {N} elements"). Anything else fails with
/// "invalid type: {kind}, expected {expecting}". `read_field(i)` ->
/// std::expected<void, Error> reads the value of field i.
template <std::size_t N, class ReadField>
[[nodiscard]] std::expected<void, Error> read_record(Reader& reader, std::string_view expecting,
                                                     const std::array<std::string_view, N>& names,
                                                     ReadField&& read_field) {
  if (reader.peek() == '[') {
    if (auto begun = reader.begin_array(expecting); !begun) return begun;
    for (std::size_t i = 0; i < N; ++i) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        std::string length_text(expecting);
        length_text += " with ";
        length_text += std::to_string(N);
        length_text += N == 1 ? " element" : " elements";
        return std::unexpected(reader.fail(invalid_length(i, length_text)));
      }
      if (auto done = read_field(i); !done) return done;
    }
    return reader.end_array();
  }
  std::array<bool, N> seen{};
  auto members = read_members(reader, expecting, [&](std::string key) -> std::expected<void, Error> {
    std::size_t index = 0;
    while (index < N && names[index] != key) ++index;
    if (index == N) return reader.skip_value();
    if (seen[index]) return std::unexpected(reader.fail(duplicate_field(names[index])));
    seen[index] = true;
    return read_field(index);
  });
  if (!members) return members;
  for (std::size_t i = 0; i < N; ++i) {
    if (!seen[i]) return std::unexpected(reader.fail(missing_field(names[i])));
  }
  return {};
}

/// Reads `text` as exactly one value with `read(Reader&)` -> std::expected<T, Error>;
/// only white space may follow it ("trailing characters").
template <class Read>
[[nodiscard]] auto read_text(std::string_view text, NullWord null_word, Read&& read)
    -> std::invoke_result_t<Read&, Reader&> {
  Reader reader(text, null_word);
  auto value = read(reader);
  if (!value) return value;
  if (auto finished = reader.finish(); !finished) return std::unexpected(finished.error());
  return value;
}

}  // namespace corvel::json
