#pragma once
// The term dictionary of one field of one segment: term bytes -> `TermOrdinal`
// through an FST, ordinal -> `TermInfo` through the term-info store.
//
// Entry of a field in the term file (little-endian):
// | part            | width    | content                                      |
// |-----------------|----------|----------------------------------------------|
// | FST             | variable | FST of type 0, output = the key's ordinal    |
// | term-info store | variable | term_info_store.hpp                          |
// | store length    | u64      | byte length of the term-info store           |
// | version         | u32      | 1                                            |
// | dictionary type | u32      | 1 = FST term dictionary (written by the caller) |

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sarvik/common/file_slice.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/fst/automaton.hpp"
#include "sarvik/fst/builder.hpp"
#include "sarvik/fst/map.hpp"
#include "sarvik/fst/stream.hpp"
#include "sarvik/termdict/term_info.hpp"
#include "sarvik/termdict/term_info_store.hpp"

namespace sarvik {

/// Version of the FST dictionary entry.
inline constexpr std::uint32_t kFstDictionaryVersion = 1;
/// Dictionary type of an FST term dictionary.
inline constexpr std::uint32_t kFstDictionaryType = 1;

namespace termdict_detail {

/// Invalid data: a stream met ordinal `found` after `previous` (damaged FST outputs).
[[nodiscard]] common::IoError ordinal_out_of_order(TermOrdinal previous, TermOrdinal found);

}  // namespace termdict_detail

/// Writes one field's dictionary entry (without the dictionary type) into an
/// engine writer the caller owns and keeps alive until `finish`. Keys come in
/// strictly increasing byte order, each followed by its `TermInfo`.
class TermDictionaryBuilder {
 public:
  /// Starts the FST (its header is written at once).
  [[nodiscard]] static common::IoResult<TermDictionaryBuilder> create(common::Write& writer);

  /// Adds the next key with the next ordinal. A key not greater than the
  /// previous one, or a write failure, is an error of kind other.
  [[nodiscard]] common::IoResult<void> insert_term(common::ByteSpan key);
  [[nodiscard]] common::IoResult<void> insert_term(std::string_view key) {
    return insert_term(common::ByteSpan(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
  }

  /// Records the `TermInfo` of the key inserted last (see `TermInfoStoreWriter::push`).
  [[nodiscard]] common::IoResult<void> insert_term_info(const TermInfo& term_info) {
    return term_info_store_writer_.push(term_info);
  }

  /// Finishes the FST and writes the store, its length and the version.
  [[nodiscard]] common::IoResult<void> finish() &&;

 private:
  TermDictionaryBuilder(common::Write& writer, fst::Builder builder)
      : writer_(&writer), fst_builder_(std::move(builder)) {}

  common::Write* writer_;
  fst::Builder fst_builder_;
  TermInfoStoreWriter term_info_store_writer_;
  TermOrdinal term_ord_ = 0;
};

template <fst::Automaton A>
class TermStreamerBuilder;

/// A read-only dictionary of one field of one segment. Copies are cheap and
/// share the bytes; any number of threads may use one at once.
class TermDictionary {
 public:
  /// Opens an entry ending with its dictionary type. A type other than 1 is
  /// kind other, "Unsuported dictionary type, expected 1, found {type}".
  [[nodiscard]] static common::IoResult<TermDictionary> open(const common::FileSlice& slice);
  /// Opens an entry without its dictionary type. A version other than 1 is
  /// kind other, "Unsuported fst version, expected 1, found {version}"; an FST
  /// that does not open is invalid data "Fst data is corrupted: {debug}"; a
  /// slice too short for its fixed fields or a store length past the slice is
  /// invalid data.
  [[nodiscard]] static common::IoResult<TermDictionary> open_body(const common::FileSlice& slice);
  /// The dictionary with no terms, over bytes built once per process.
  [[nodiscard]] static TermDictionary empty();

  /// The number of terms.
  [[nodiscard]] std::uint64_t num_terms() const { return term_info_store_.num_terms(); }
  /// The ordinal of `key`, none when the key is absent.
  [[nodiscard]] std::optional<TermOrdinal> term_ord(common::ByteSpan key) const { return fst_index_.get(key); }
  [[nodiscard]] std::optional<TermOrdinal> term_ord(std::string_view key) const { return fst_index_.get(key); }
  /// The `TermInfo` of an ordinal; one at or past the term count is invalid data.
  [[nodiscard]] common::IoResult<TermInfo> term_info_from_ord(TermOrdinal ord) const {
    return term_info_store_.get(ord);
  }
  /// The `TermInfo` of `key`, none when the key is absent (errors as `term_info_from_ord`).
  [[nodiscard]] common::IoResult<std::optional<TermInfo>> get(common::ByteSpan key) const;
  [[nodiscard]] common::IoResult<std::optional<TermInfo>> get(std::string_view key) const {
    return get(common::ByteSpan(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
  }

  /// A stream builder over every key.
  [[nodiscard]] TermStreamerBuilder<fst::MatchAllAutomaton> range() const;
  /// A stream builder over the keys `automaton` accepts (borrowed: it must outlive the stream).
  template <fst::Automaton A>
  [[nodiscard]] TermStreamerBuilder<A> search(const A& automaton) const;

  /// The FST (for node-level access).
  [[nodiscard]] const fst::Map& fst_map() const { return fst_index_; }
  [[nodiscard]] const TermInfoStore& term_info_store() const { return term_info_store_; }

 private:
  TermDictionary(fst::Map map, TermInfoStore store) : fst_index_(std::move(map)), term_info_store_(std::move(store)) {}

  fst::Map fst_index_;
  TermInfoStore term_info_store_;
};

template <fst::Automaton A = fst::MatchAllAutomaton>
class TermStreamer;

/// Bounds and automaton of a stream over a dictionary.
template <fst::Automaton A>
class TermStreamerBuilder {
 public:
  TermStreamerBuilder(TermDictionary dictionary, const A& automaton)
      : dictionary_(std::move(dictionary)), builder_(dictionary_.fst_map().search(automaton)) {}

  /// Keys >= `key` (each setter replaces the bound of its side).
  TermStreamerBuilder& ge(common::ByteSpan key) { builder_.ge(key); return *this; }
  /// Keys > `key`.
  TermStreamerBuilder& gt(common::ByteSpan key) { builder_.gt(key); return *this; }
  /// Keys <= `key`.
  TermStreamerBuilder& le(common::ByteSpan key) { builder_.le(key); return *this; }
  /// Keys < `key`.
  TermStreamerBuilder& lt(common::ByteSpan key) { builder_.lt(key); return *this; }
  TermStreamerBuilder& ge(std::string_view key) { builder_.ge(key); return *this; }
  TermStreamerBuilder& gt(std::string_view key) { builder_.gt(key); return *this; }
  TermStreamerBuilder& le(std::string_view key) { builder_.le(key); return *this; }
  TermStreamerBuilder& lt(std::string_view key) { builder_.lt(key); return *this; }

  /// The stream, positioned before its first key.
  [[nodiscard]] common::IoResult<TermStreamer<A>> into_stream() const {
    return TermStreamer<A>(dictionary_, builder_.into_stream());
  }

 private:
  TermDictionary dictionary_;
  fst::StreamBuilder<A> builder_;
};

class TermMerger;

/// The keys of a stream in increasing byte order with their ordinals and
/// `TermInfo`s. A `TermInfo` that cannot be read, or an ordinal not above the
/// previous key's (damage: ordinals grow with the keys), ends the stream;
/// `error` then tells why. So a stream yields at most as many keys as the
/// term-info store holds, however many keys damaged FST nodes spell.
template <fst::Automaton A>
class TermStreamer {
 public:
  TermStreamer(TermDictionary dictionary, fst::StreamWithState<A> stream)
      : dictionary_(std::move(dictionary)), stream_(std::move(stream)) {
    current_key_.reserve(kInitialKeyCapacity);
  }

  /// Moves to the next key; false when there is none.
  [[nodiscard]] bool advance() {
    const auto item = stream_.next();
    if (!item) return false;
    if (started_ && item->second <= current_ordinal_) {
      error_ = termdict_detail::ordinal_out_of_order(current_ordinal_, item->second);
      return false;
    }
    auto info = dictionary_.term_info_from_ord(item->second);
    if (!info) {
      error_ = info.error();
      return false;
    }
    current_key_.assign(item->first.begin(), item->first.end());
    current_ordinal_ = item->second;
    current_value_ = *info;
    started_ = true;
    return true;
  }

  [[nodiscard]] common::ByteSpan key() const { return common::ByteSpan(current_key_); }
  [[nodiscard]] TermOrdinal term_ord() const { return current_ordinal_; }
  [[nodiscard]] const TermInfo& value() const { return current_value_; }
  /// Why the stream ended early, none when it ran to its end.
  [[nodiscard]] const std::optional<common::IoError>& error() const { return error_; }

 private:
  friend class TermMerger;
  // Room of the key buffer at creation.
  static constexpr std::size_t kInitialKeyCapacity = 100;

  TermDictionary dictionary_;
  fst::StreamWithState<A> stream_;
  std::vector<std::uint8_t> current_key_;
  TermOrdinal current_ordinal_ = 0;
  bool started_ = false;  // a key has been yielded
  TermInfo current_value_;
  std::optional<common::IoError> error_;
};

inline TermStreamerBuilder<fst::MatchAllAutomaton> TermDictionary::range() const {
  return TermStreamerBuilder<fst::MatchAllAutomaton>(*this, fst::kMatchAll);
}

template <fst::Automaton A>
TermStreamerBuilder<A> TermDictionary::search(const A& automaton) const {
  return TermStreamerBuilder<A>(*this, automaton);
}

}  // namespace sarvik
