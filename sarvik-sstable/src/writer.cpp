/*
 * Writes a table from keys given in strictly increasing byte order. Each key is stored as its
 * shared-prefix length and its suffix against the previous key of the same block, followed by its
 * value. A block that passes the length threshold is flushed, and its address, last key and first
 * ordinal go to the index builder. `finish` flushes the open block, then writes a zero u32 end
 * marker, the index region and a 28-byte footer: FST length, index offset, key count and version.
 */
#include "sarvik/sstable/writer.hpp"

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "delta_writer.hpp"
#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/common/panic.hpp"
#include "sstable_index_kinds.hpp"

namespace sarvik::sstable {
namespace {

// Starting room of the previous-key buffer.
constexpr std::size_t kPreviousKeyCapacity = 50;

// Prints bytes as decimal values, so the key "b" shows as [98] in the panic message.
std::string bytes_text(common::ByteSpan bytes) {
  std::string s = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) s += ", ";
    s += std::to_string(bytes[i]);
  }
  return s + "]";
}

void check_increasing(common::ByteSpan previous, common::ByteSpan key) {
  const std::size_t keep = common_prefix_len(previous, key);
  // True when previous is a proper prefix of key, or when their first differing byte is smaller in
  // previous. Equal keys fail, including two empty keys, where keep 0 equals key.size().
  const bool greater = keep < key.size() && (keep == previous.size() || previous[keep] < key[keep]);
  if (!greater) [[unlikely]] {
    common::panic("Keys should be increasing. (" + bytes_text(previous) + " > " + bytes_text(key) + ")");
  }
}

}  // namespace

template <class S>
struct Writer<S>::Impl {
  explicit Impl(common::Write& dest) : delta_writer(dest) { previous_key.reserve(kPreviousKeyCapacity); }

  std::vector<std::uint8_t> previous_key;
  SSTableIndexBuilder index_builder;
  DeltaWriter<S> delta_writer;
  std::uint64_t num_terms = 0;
  // Equals num_terms exactly while the open block holds no key.
  std::uint64_t first_ordinal_of_the_block = 0;
};

template <class S>
Writer<S>::Writer(common::Write& dest) : impl_(std::make_unique<Impl>(dest)) {}
template <class S>
Writer<S>::~Writer() = default;
template <class S>
Writer<S>::Writer(Writer&&) noexcept = default;
template <class S>
Writer<S>& Writer<S>::operator=(Writer&&) noexcept = default;

template <class S>
common::IoResult<void> Writer<S>::insert(common::ByteSpan key, const Value& value) {
  Impl& s = *impl_;
  if (s.num_terms == s.first_ordinal_of_the_block) {
    if (s.num_terms > 0) {
      // A new block: its first key must follow the last key of the table.
      check_increasing(s.index_builder.blocks().back().last_key_or_greater, key);
    }
    // Shortening runs only after the check, so the check compares against the previous block's
    // full last key.
    s.index_builder.shorten_last_block_key_given_next_key(key);
  }
  const std::size_t keep = common_prefix_len(s.previous_key, key);
  if (s.num_terms > s.first_ordinal_of_the_block) check_increasing(s.previous_key, key);
  s.previous_key.resize(key.size());
  // previous_key already holds the shared prefix, so only the differing tail is copied.
  if (key.size() > keep) std::memcpy(s.previous_key.data() + keep, key.data() + keep, key.size() - keep);
  s.delta_writer.write_suffix(keep, key.subspan(keep));
  s.delta_writer.write_value(value);
  ++s.num_terms;
  if (s.delta_writer.block_len() > kBlockLenThreshold) {
    auto range = s.delta_writer.flush_block();
    if (!range) return std::unexpected(range.error());
    if (*range) {
      s.index_builder.add_block(s.previous_key, **range, s.first_ordinal_of_the_block);
      s.first_ordinal_of_the_block = s.num_terms;
      // Clearing makes the next key's shared prefix 0, so every block starts with a full key and
      // no block depends on another.
      s.previous_key.clear();
    }
  }
  return {};
}

template <class S>
common::IoResult<void> Writer<S>::finish() && {
  Impl& s = *impl_;
  auto range = s.delta_writer.flush_block();
  if (!range) return std::unexpected(range.error());
  if (*range) {
    s.index_builder.add_block(s.previous_key, **range, s.first_ordinal_of_the_block);
    s.first_ordinal_of_the_block = s.num_terms;
  }
  common::Write& out = s.delta_writer.output();
  if (auto r = common::serialize<std::uint32_t>(0, out); !r) return std::unexpected(r.error());
  // Taken after the 4-byte end marker, so the last block ends 4 bytes before this offset.
  const std::uint64_t index_offset = s.delta_writer.written_bytes();
  auto fst_len = s.index_builder.serialize(out);
  if (!fst_len) return std::unexpected(fst_len.error());
  if (auto r = common::serialize<std::uint64_t>(*fst_len, out); !r) return std::unexpected(r.error());
  if (auto r = common::serialize<std::uint64_t>(index_offset, out); !r) return std::unexpected(r.error());
  if (auto r = common::serialize<std::uint64_t>(s.num_terms, out); !r) return std::unexpected(r.error());
  if (auto r = common::serialize<std::uint32_t>(kSSTableVersion, out); !r) return std::unexpected(r.error());
  return s.delta_writer.finish();
}

template <class S>
std::uint64_t Writer<S>::num_terms() const {
  return impl_->num_terms;
}

// Only these two value kinds are instantiated here.
template class Writer<VoidSSTable>;
template class Writer<RangeSSTable>;

}  // namespace sarvik::sstable
