/*
 * Builds and opens a term dictionary entry: an FST mapping each term to its ordinal, then a
 * term-info store, the store's u64 length and a u32 version. Opening peels fields off the end.
 * open first strips a trailing u32 dictionary type, then open_body reads the version tail, cuts
 * the store off by its recorded length and treats everything before it as the FST.
 * TermDictionaryBuilder numbers terms in insertion order from term_ord_, and finish writes FST,
 * store and tail in that order. empty opens a dictionary with no terms, built once in memory.
 */
#include "sarvik/termdict/term_dictionary.hpp"

#include <cstring>
#include <mutex>
#include <string>

#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/common/panic.hpp"

namespace sarvik {

namespace termdict_detail {

// TermMerger reports this when a segment's ordinals stop increasing strictly.
common::IoError ordinal_out_of_order(TermOrdinal previous, TermOrdinal found) {
  return common::IoError::invalid_data("term dictionary corrupted: ordinal " + std::to_string(found) +
                                       " follows ordinal " + std::to_string(previous));
}

}  // namespace termdict_detail

namespace {

// An insert that fails, for a key out of order or for the writer, is kind
// other with the transducer error's text.
common::IoError fst_insert_error_to_io(const fst::FstError& error) {
  return common::IoError::custom(common::IoErrorKind::Other, error.to_string());
}

// The u64 store length and the u32 version after the store.
common::IoResult<void> write_entry_tail(common::Write& out, std::uint64_t store_len) {
  // Twelve bytes, matching kTailLen: the store length in bytes 0..7 and the version in bytes
  // 8..11.
  std::uint8_t tail[12];
  std::memcpy(tail, &store_len, 8);
  std::memcpy(tail + 8, &kFstDictionaryVersion, 4);
  return out.write_all(common::ByteSpan(tail, 12));
}

// u32 dictionary type at the end of an entry.
constexpr std::size_t kTypeLen = 4;
// u64 store length and u32 version before the type.
constexpr std::size_t kTailLen = 12;

// Callers pass a four-byte slice, and only its first four bytes are loaded, as little-endian.
common::IoResult<std::uint32_t> read_u32(const common::FileSlice& slice) {
  auto bytes = slice.read_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  return common::load_le<std::uint32_t>(bytes->data());
}

// The entry of a dictionary with no terms, without its dictionary type:
// the FST of no keys, the empty store, its length 16 and the version.
common::OwnedBytes build_empty_term_dict_file() {
  common::VecWriter writer;
  auto builder = fst::make_map_builder(writer);
  // Building from no keys into memory has no input to reject, so failures are checked here rather
  // than returned.
  common::check(builder.has_value(), "empty term dictionary FST starts");
  common::check(std::move(*builder).finish().has_value(), "empty term dictionary FST finishes");
  TermInfoStoreWriter store;
  auto store_len = store.serialize(writer);
  common::check(store_len.has_value(), "empty term-info store serializes");
  common::check(write_entry_tail(writer, *store_len).has_value(), "empty dictionary tail");
  // The result has no type field, which is why empty opens it with open_body rather than open.
  return common::OwnedBytes(writer.take());
}

}  // namespace

common::IoResult<TermDictionaryBuilder> TermDictionaryBuilder::create(common::Write& writer) {
  auto builder = fst::make_map_builder(writer);
  if (!builder) return std::unexpected(builder.error().to_io_error());
  return TermDictionaryBuilder(writer, std::move(*builder));
}

common::IoResult<void> TermDictionaryBuilder::insert_term(common::ByteSpan key) {
  // The counter advances only on success, so a rejected key leaves no gap in the ordinals.
  if (auto r = fst_builder_.insert(key, term_ord_); !r) return std::unexpected(fst_insert_error_to_io(r.error()));
  ++term_ord_;
  return {};
}

common::IoResult<void> TermDictionaryBuilder::finish() && {
  // The FST must be finished before the store is written, because the store's bytes follow the
  // FST's in the output.
  if (auto r = std::move(fst_builder_).finish(); !r) return std::unexpected(r.error().to_io_error());
  auto store_len = term_info_store_writer_.serialize(*writer_);
  if (!store_len) return std::unexpected(store_len.error());
  // The length returned by serialize is what lets open_body find where the store begins.
  return write_entry_tail(*writer_, *store_len);
}

common::IoResult<TermDictionary> TermDictionary::open(const common::FileSlice& slice) {
  if (slice.len() < kTypeLen) {
    return std::unexpected(common::IoError::invalid_data("term dictionary shorter than its type field"));
  }
  // The type is the last four bytes; body is everything before it.
  auto [body, type_slice] = slice.split_from_end(kTypeLen);
  auto type = read_u32(type_slice);
  if (!type) return std::unexpected(type.error());
  if (*type != kFstDictionaryType) {
    return std::unexpected(common::IoError::custom(
        common::IoErrorKind::Other, "Unsuported dictionary type, expected " + std::to_string(kFstDictionaryType) +
                                        ", found " + std::to_string(*type)));
  }
  return open_body(body);
}

common::IoResult<TermDictionary> TermDictionary::open_body(const common::FileSlice& slice) {
  // Twelve bytes are needed for the store length and version.
  if (slice.len() < kTailLen) {
    return std::unexpected(common::IoError::invalid_data("term dictionary shorter than its fixed fields"));
  }
  auto [rest, tail_slice] = slice.split_from_end(kTailLen);
  auto tail = tail_slice.read_bytes();
  if (!tail) return std::unexpected(tail.error());
  const auto store_len = common::load_le<std::uint64_t>(tail->data());
  const auto version = common::load_le<std::uint32_t>(tail->data() + 8);
  if (version != kFstDictionaryVersion) {
    return std::unexpected(common::IoError::custom(
        common::IoErrorKind::Other, "Unsuported fst version, expected " + std::to_string(kFstDictionaryVersion) +
                                        ", found " + std::to_string(version)));
  }
  // Checked before splitting, so a corrupted length cannot reach past the start of the entry.
  if (store_len > rest.len()) {
    return std::unexpected(common::IoError::invalid_data("term-info store length past the term dictionary"));
  }
  // Whatever precedes the store is taken as the FST.
  auto [fst_slice, store_slice] = rest.split_from_end(static_cast<std::size_t>(store_len));
  auto fst_bytes = fst_slice.read_bytes();
  if (!fst_bytes) return std::unexpected(fst_bytes.error());
  auto map = fst::Map::open(std::move(*fst_bytes));
  // FST errors are reported as invalid data and carry the transducer error's debug text.
  if (!map) return std::unexpected(common::IoError::invalid_data("Fst data is corrupted: " + map.error().debug_string()));
  auto store = TermInfoStore::open(store_slice);
  if (!store) return std::unexpected(store.error());
  return TermDictionary(std::move(*map), std::move(*store));
}

TermDictionary TermDictionary::empty() {
  // Never destroyed: segments may be opened on a detached reload thread at exit.
  static const auto& kEmptyTermDictFile = *new const common::OwnedBytes(build_empty_term_dict_file());
  // Every call opens a new dictionary over the same shared bytes.
  auto dict = open_body(common::FileSlice(kEmptyTermDictFile));
  common::check(dict.has_value(), "the empty term dictionary opens");
  return std::move(*dict);
}

// A missing key yields an empty optional, not an error; only a failed lookup of a present ordinal
// is an error.
common::IoResult<std::optional<TermInfo>> TermDictionary::get(common::ByteSpan key) const {
  const auto ord = term_ord(key);
  if (!ord) return std::optional<TermInfo>();
  auto info = term_info_from_ord(*ord);
  if (!info) return std::unexpected(info.error());
  return std::optional<TermInfo>(*info);
}

}  // namespace sarvik
