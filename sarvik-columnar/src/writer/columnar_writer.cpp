/*
 * Buffers column values row by row in memory and serializes them into the columnar format. Each
 * record_* call finds or creates a per-column writer in a hash table for its value kind and
 * appends to that column's operation log in a shared arena: a NewDoc op when the row changes, then
 * a value op, while tracking the column's cardinality. Str and bytes columns also map each term to
 * a dense id in a per-column dictionary. serialize gathers every column, sorts by name and type,
 * and replays each log, optionally renumbering rows, to build the index and values written through
 * ColumnarSerializer. sort_order reads a numeric or datetime log to produce a row order.
 */
#include "sarvik/columnar/writer/columnar_writer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <tuple>
#include <utility>

#include "sarvik/columnar/column_values/u128_codec.hpp"
#include "sarvik/columnar/column_values/u64_codec.hpp"
#include "sarvik/columnar/writer/columnar_serializer.hpp"
#include "sarvik/common/counting_writer.hpp"
#include "sarvik/common/monotonic.hpp"
#include "sarvik/common/panic.hpp"
#include "sarvik/sstable/writer.hpp"
#include "sarvik/stacker/arena_hashmap.hpp"
#include "sarvik/stacker/expull.hpp"
#include "sarvik/stacker/memory_arena.hpp"
#include "sarvik/stacker/shared_arena_hashmap.hpp"

namespace sarvik::columnar {

namespace {

using stacker::ArenaHashMap;
using stacker::ExpUnrolledLinkedList;
using stacker::ExpUnrolledLinkedListWriter;
using stacker::MemoryArena;
using stacker::SharedArenaHashMap;

// Operation log encoding: one metadata byte (kind << 6 | payload length)
// followed by the payload. Kind 0: NewDoc(row), row little-endian in its
// minimal length. Kind 1: ValueOp; payloads per value kind:
//   term id      minimal-length little-endian u32
//   bool         1 byte (1 true, 0 false)
//   IPv6 address 16 bytes, network order
//   number       type byte (I64 0, U64 1, F64 2) then I64 zigzag / U64 in
//                minimal length, F64 as 8 bytes of IEEE 754 bits
constexpr std::uint8_t kNewDocKind = 0;
constexpr std::uint8_t kValueKind = 1;

// last_row and has_last_row give the row the next NewDoc is expected for. cardinality starts Full
// and only rises through record_op and cardinality_for_rows.
struct ColumnWriter {
  std::uint32_t last_row = 0;
  std::uint8_t has_last_row = 0;
  std::uint8_t cardinality = static_cast<std::uint8_t>(ColumnCardinality::Full);
  ExpUnrolledLinkedList values;

  // 0 before any row, else last_row + 1, computed in 64 bits so a last_row of UINT32_MAX does not
  // wrap.
  [[nodiscard]] std::uint64_t expected_row() const { return has_last_row ? std::uint64_t{last_row} + 1 : 0; }

  // Rows after the last recorded one have no value. With rows 0 and 1 recorded and num_docs 5,
  // expected_row is 2 < 5, so Full becomes Optional.
  [[nodiscard]] ColumnCardinality cardinality_for_rows(std::uint32_t num_docs) const {
    auto card = static_cast<ColumnCardinality>(cardinality);
    if (num_docs > expected_row()) card = std::max(card, ColumnCardinality::Optional);
    return card;
  }
};

struct NumericalColumnWriter {
  ColumnWriter column;
  // forced and forced_type pin the type declared by record_column_type. record_numerical clears
  // fits_i64 and fits_u64 when a value rules that type out.
  std::uint8_t forced = 0;
  std::uint8_t forced_type = 0;
  std::uint8_t fits_i64 = 1;
  std::uint8_t fits_u64 = 1;

  [[nodiscard]] bool is_type_accepted(NumericalType t) const {
    if (forced) return static_cast<NumericalType>(forced_type) == t;
    switch (t) {
      case NumericalType::I64: return fits_i64 != 0;
      case NumericalType::U64: return fits_u64 != 0;
      case NumericalType::F64: return true;
    }
    return false;
  }
  // Without a forced type, the first type that still fits is chosen: I64, then U64, then F64.
  [[nodiscard]] NumericalType resolved_type() const {
    if (forced) return static_cast<NumericalType>(forced_type);
    if (fits_i64) return NumericalType::I64;
    if (fits_u64) return NumericalType::U64;
    return NumericalType::F64;
  }
};

struct StrOrBytesColumnWriter {
  ColumnWriter column;
  // Index into Impl::dictionaries, assigned when the column is first seen.
  std::uint32_t dictionary_index = 0;
  std::uint8_t sort_values_within_row = 0;
};

// Bytes needed for x: 0 takes 0 bytes, 255 takes 1, 256 takes 2.
[[nodiscard]] std::uint8_t minimal_len(std::uint64_t x) {
  return static_cast<std::uint8_t>((std::bit_width(x) + 7) / 8);
}

// An encoded operation (at most 1 + 17 bytes).
struct OpBuf {
  // 20 bytes hold the largest op, an IP value at 17 bytes.
  std::uint8_t bytes[20];
  std::uint8_t len = 0;
  [[nodiscard]] std::span<const std::uint8_t> span() const { return {bytes, len}; }
};

// Row 300 encodes as length 2, metadata 0x02 and payload 0x2C 0x01; row 0 has an empty payload.
OpBuf encode_uint(std::uint8_t kind, std::uint64_t x) {
  OpBuf b;
  const std::uint8_t n = minimal_len(x);
  b.bytes[0] = static_cast<std::uint8_t>(kind << 6 | n);
  for (std::uint8_t i = 0; i < n; ++i) b.bytes[1 + i] = static_cast<std::uint8_t>(x >> (8 * i));
  b.len = static_cast<std::uint8_t>(1 + n);
  return b;
}

// The payload is the type byte plus the value bytes, so its length is 1 + n. Zigzag maps -1 to 1
// and 1 to 2, which keeps small negatives short. F64 always takes 8 bytes.
OpBuf encode_numerical(NumericalValue v) {
  OpBuf b;
  b.bytes[1] = static_cast<std::uint8_t>(v.type);
  std::uint64_t x = 0;
  std::uint8_t n = 0;
  switch (v.type) {
    case NumericalType::I64:
      x = (static_cast<std::uint64_t>(v.i64) << 1) ^ static_cast<std::uint64_t>(v.i64 >> 63);
      n = minimal_len(x);
      break;
    case NumericalType::U64:
      x = v.u64;
      n = minimal_len(x);
      break;
    case NumericalType::F64:
      x = std::bit_cast<std::uint64_t>(v.f64);
      n = 8;
      break;
  }
  for (std::uint8_t i = 0; i < n; ++i) b.bytes[2 + i] = static_cast<std::uint8_t>(x >> (8 * i));
  b.bytes[0] = static_cast<std::uint8_t>(kValueKind << 6 | (1 + n));
  b.len = static_cast<std::uint8_t>(2 + n);
  return b;
}

OpBuf encode_bool(bool v) {
  OpBuf b;
  b.bytes[0] = kValueKind << 6 | 1;
  b.bytes[1] = v ? 1 : 0;
  b.len = 2;
  return b;
}

OpBuf encode_ip(const common::Ipv6Addr& ip) {
  OpBuf b;
  b.bytes[0] = kValueKind << 6 | 16;
  std::memcpy(b.bytes + 1, ip.octets.data(), 16);
  b.len = 17;
  return b;
}

// One decoded operation: its kind and payload (a view into the log buffer).
struct Op {
  std::uint8_t kind;
  std::span<const std::uint8_t> payload;
};

// Decodes the operation at `pos`; our own log, so a bad byte is a broken invariant.
Op decode_op(std::span<const std::uint8_t> log, std::size_t& pos) {
  // The low 6 bits are the payload length (at most 63) and the top 2 bits the kind, which must be
  // 0 or 1.
  const std::uint8_t meta = log[pos];
  const std::size_t len = meta & 0x3F;
  common::check(pos + 1 + len <= log.size() && (meta >> 6) <= 1, "InvalidData");
  Op op{static_cast<std::uint8_t>(meta >> 6), log.subspan(pos + 1, len)};
  pos += 1 + len;
  return op;
}

// Reads at most 8 bytes; an empty span gives 0, which is how row 0 and term id 0 decode.
std::uint64_t read_le(std::span<const std::uint8_t> bytes) {
  std::uint64_t x = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) x |= std::uint64_t{bytes[i]} << (8 * i);
  return x;
}

NumericalValue decode_numerical(std::span<const std::uint8_t> payload) {
  common::check(!payload.empty(), "InvalidData");
  const std::uint64_t x = read_le(payload.subspan(1));
  switch (payload[0]) {
    // Inverse zigzag: ~(x & 1) + 1 is 0 or all ones, so x = 1 gives -1 and x = 2 gives 1.
    case 0: return NumericalValue::from_i64(static_cast<std::int64_t>((x >> 1) ^ (~(x & 1) + 1)));
    case 1: return NumericalValue::from_u64(x);
    case 2: return NumericalValue::from_f64(std::bit_cast<double>(x));
    default: common::panic("InvalidData");
  }
}

// A row at or past expected_row gets a NewDoc op before the value. A row below it writes the value
// alone, which then joins the last NewDoc's group and marks the column Multivalued. A row past it
// leaves a gap and makes the column at least Optional: with last_row 3 and row 5, row 4 has no
// value.
void record_op(ColumnWriter& w, std::uint32_t row, const OpBuf& value, MemoryArena& arena) {
  const std::uint64_t expected = w.expected_row();
  ExpUnrolledLinkedListWriter out(w.values, arena);
  if (row < expected) {
    w.cardinality = static_cast<std::uint8_t>(ColumnCardinality::Multivalued);
  } else {
    if (row > expected) {
      w.cardinality = std::max(w.cardinality, static_cast<std::uint8_t>(ColumnCardinality::Optional));
    }
    w.last_row = row;
    w.has_last_row = 1;
    out.extend_from_slice(encode_uint(kNewDocKind, row).span());
  }
  out.extend_from_slice(value.span());
}

// Every record_* method silently drops names that contain a NUL byte.
bool valid_name(std::string_view name) { return name.find('\0') == std::string_view::npos; }

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

struct ColumnarWriter::Impl {
  // A member type (not file-local), since the writer's state holds it.
  struct DictionaryBuilder {
    SharedArenaHashMap map;

    // Ids are dense and follow first-seen order. A new term takes the map's size before insertion,
    // so the first term gets 0, and a known term keeps its id.
    std::uint32_t id_for_term(std::span<const std::uint8_t> term, MemoryArena& arena) {
      const auto next = static_cast<std::uint32_t>(map.len());
      std::uint32_t id = 0;
      (void)map.mutate_or_create<std::uint32_t>(term, arena, [&](std::optional<std::uint32_t> existing) {
        id = existing ? *existing : next;
        return id;
      });
      return id;
    }
  };

  // One table per value kind, keyed by column name and holding the column's writer struct; a name
  // in several tables yields one column per type.
  ArenaHashMap numerical;
  ArenaHashMap datetime;
  ArenaHashMap boolean;
  ArenaHashMap ip_addr;
  ArenaHashMap bytes;
  ArenaHashMap str;
  MemoryArena arena;
  std::vector<DictionaryBuilder> dictionaries;
  // Serialization buffers, reused for every column.
  std::vector<std::uint8_t> op_buffer;
  std::vector<std::uint8_t> remap_buffer;
  std::vector<RowId> rows;
  std::vector<RowId> start_offsets;
  std::vector<std::uint64_t> u64_values;
  std::vector<common::Ipv6Addr> ip_values;

  // Read-modify-write of a table entry: the stored struct is copied out (default for a new name),
  // updated and stored back. Changes persist only through the returned copy.
  template <class W, class F>
  void mutate(ArenaHashMap& table, std::string_view name, F&& update) {
    (void)table.mutate_or_create<W>(as_bytes(name), [&](std::optional<W> existing) {
      W w = existing ? *existing : W{};
      update(w);
      return w;
    });
  }

  void mutate_str_or_bytes(ArenaHashMap& table, std::string_view name, auto&& update) {
    (void)table.mutate_or_create<StrOrBytesColumnWriter>(as_bytes(name),
                                                         [&](std::optional<StrOrBytesColumnWriter> existing) {
      StrOrBytesColumnWriter w;
      if (existing) {
        w = *existing;
      } else {
        // The first time a name is seen, it gets its own dictionary, so each str or bytes column
        // has a separate term space.
        w.dictionary_index = static_cast<std::uint32_t>(dictionaries.size());
        dictionaries.emplace_back();
      }
      update(w);
      return w;
    });
  }

  void record_term(ArenaHashMap& table, std::uint32_t row, std::string_view name, std::span<const std::uint8_t> term) {
    mutate_str_or_bytes(table, name, [&](StrOrBytesColumnWriter& w) {
      const std::uint32_t id = dictionaries[w.dictionary_index].id_for_term(term, arena);
      record_op(w.column, row, encode_uint(kValueKind, id), arena);
    });
  }

  // The column's log, rows renumbered and reordered through the table when given.
  std::span<const std::uint8_t> operations(const ColumnWriter& w,
                                           std::optional<std::span<const std::uint32_t>> old_to_new) {
    // The returned span points into op_buffer and is overwritten by the next call.
    op_buffer.clear();
    w.values.read_to_end(arena, op_buffer);
    if (!old_to_new) return op_buffer;
    struct Pair {
      std::uint32_t new_row;
      std::uint32_t pos;
      std::uint8_t len;
      std::uint8_t is_new_doc;
    };
    // Each op is tagged with the new row of its latest NewDoc. A stable sort by new row keeps
    // every NewDoc ahead of its values in their old order, and the result is re-encoded. With
    // table [1, 0], "NewDoc0 a NewDoc1 b" becomes "NewDoc0 b NewDoc1 a".
    std::vector<Pair> pairs;
    std::size_t pos = 0;
    std::uint32_t current = 0;
    while (pos < op_buffer.size()) {
      const std::size_t start = pos;
      const Op op = decode_op(op_buffer, pos);
      if (op.kind == kNewDocKind) {
        const auto old_row = static_cast<std::uint32_t>(read_le(op.payload));
        // Every logged row must have an entry in the table.
        common::check(old_row < old_to_new->size(), "old_to_new_row_ids covers every row");
        current = (*old_to_new)[old_row];
        // A NewDoc needs no length, since it is re-encoded with its new row.
        pairs.push_back({current, static_cast<std::uint32_t>(start), 0, 1});
      } else {
        pairs.push_back({current, static_cast<std::uint32_t>(start), static_cast<std::uint8_t>(pos - start), 0});
      }
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.new_row < b.new_row; });
    remap_buffer.clear();
    for (const Pair& p : pairs) {
      if (p.is_new_doc) {
        const OpBuf b = encode_uint(kNewDocKind, p.new_row);
        remap_buffer.insert(remap_buffer.end(), b.bytes, b.bytes + b.len);
      } else {
        remap_buffer.insert(remap_buffer.end(), op_buffer.begin() + p.pos, op_buffer.begin() + p.pos + p.len);
      }
    }
    // The swap leaves the result in op_buffer and keeps the capacity of both buffers.
    std::swap(op_buffer, remap_buffer);
    return op_buffer;
  }

  // Fills rows / start offsets from the log and hands every value payload to `on_value`.
  template <class F>
  void collect(std::span<const std::uint8_t> log, ColumnCardinality card, std::uint32_t num_docs, F&& on_value) {
    // Optional needs the rows with values. Multivalued needs start_offsets, where row r's values
    // are [start_offsets[r], start_offsets[r+1]); Full needs neither. For num_docs 4 with two
    // values at row 0 and one at row 2, start_offsets grows [0], [0], [0,2,2], [0,2,2,3,3].
    rows.clear();
    start_offsets.clear();
    start_offsets.push_back(0);
    RowId count = 0;
    std::size_t pos = 0;
    while (pos < log.size()) {
      const Op op = decode_op(log, pos);
      if (op.kind == kNewDocKind) {
        const auto row = static_cast<RowId>(read_le(op.payload));
        if (card == ColumnCardinality::Optional) {
          rows.push_back(row);
        } else if (card == ColumnCardinality::Multivalued) {
          // resize only grows, and it fills the skipped rows with the running count, so their
          // ranges are empty.
          start_offsets.resize(std::size_t{row} + 1, count);
        }
      } else {
        ++count;
        on_value(op.payload);
      }
    }
    // Covers the trailing rows without values and adds the end offset, giving num_docs + 1
    // entries.
    if (card == ColumnCardinality::Multivalued) start_offsets.resize(std::size_t{num_docs} + 1, count);
  }

  // Reads rows and start_offsets from the latest collect, so it must run after collect for the
  // same column. The returned length becomes the trailing u32.
  common::IoResult<std::uint64_t> write_index(ColumnCardinality card, std::uint32_t num_docs, common::Write& out) {
    SliceIterable<RowId> row_iter(rows);
    SliceIterable<RowId> offsets_iter(start_offsets);
    switch (card) {
      case ColumnCardinality::Full:
        return serialize_column_index(SerializableColumnIndex{SerializableColumnIndex::Full{}}, out);
      case ColumnCardinality::Optional:
        return serialize_column_index(SerializableColumnIndex{SerializableColumnIndex::Optional{num_docs, row_iter}},
                                      out);
      case ColumnCardinality::Multivalued:
        return serialize_column_index(SerializableColumnIndex{SerializableColumnIndex::Multivalued{offsets_iter}},
                                      out);
    }
    return std::uint64_t{0};
  }

  static common::IoResult<void> write_u32(common::Write& out, std::uint32_t v) {
    std::uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return out.write_all(b);
  }

  // Produces [index][values][u32 index length], the shape open_column_u64 splits.
  common::IoResult<void> write_numeric_values(ColumnCardinality card, std::uint32_t num_docs, common::Write& out) {
    auto index_len = write_index(card, num_docs, out);
    if (!index_len) return std::unexpected(index_len.error());
    if (auto r = serialize_u64_based_column_values(SliceIterable<std::uint64_t>(u64_values), kColumnValuesCodecs, out);
        !r) {
      return r;
    }
    return write_u32(out, static_cast<std::uint32_t>(*index_len));
  }

  common::IoResult<void> serialize_numerical(const ColumnWriter& w, NumericalType type, std::uint32_t num_docs,
                                             std::optional<std::span<const std::uint32_t>> remap, common::Write& out) {
    const ColumnCardinality card = w.cardinality_for_rows(num_docs);
    u64_values.clear();
    collect(operations(w, remap), card, num_docs, [&](std::span<const std::uint8_t> payload) {
      const NumericalValue v = decode_numerical(payload);
      switch (type) {
        case NumericalType::I64:
          // A column resolved or forced as I64 or U64 should hold no F64 value: any F64 clears
          // both fits flags, and a forced type requires exact matches.
          common::check(v.type != NumericalType::F64, "no F64 value in an I64 column");
          u64_values.push_back(common::i64_to_u64(v.i64));
          break;
        case NumericalType::U64:
          common::check(v.type != NumericalType::F64, "no F64 value in a U64 column");
          u64_values.push_back(v.u64);
          break;
        // F64 columns take all three value types, converted to double.
        case NumericalType::F64: {
          const double d = v.type == NumericalType::I64   ? static_cast<double>(v.i64)
                           : v.type == NumericalType::U64 ? static_cast<double>(v.u64)
                                                          : v.f64;
          u64_values.push_back(common::f64_to_u64(d));
          break;
        }
      }
    });
    return write_numeric_values(card, num_docs, out);
  }

  common::IoResult<void> serialize_bool(const ColumnWriter& w, std::uint32_t num_docs,
                                        std::optional<std::span<const std::uint32_t>> remap, common::Write& out) {
    const ColumnCardinality card = w.cardinality_for_rows(num_docs);
    u64_values.clear();
    collect(operations(w, remap), card, num_docs, [&](std::span<const std::uint8_t> payload) {
      // Only a payload byte of exactly 1 counts as true.
      u64_values.push_back(!payload.empty() && payload[0] == 1 ? 1 : 0);
    });
    return write_numeric_values(card, num_docs, out);
  }

  common::IoResult<void> serialize_ip(const ColumnWriter& w, std::uint32_t num_docs,
                                      std::optional<std::span<const std::uint32_t>> remap, common::Write& out) {
    const ColumnCardinality card = w.cardinality_for_rows(num_docs);
    ip_values.clear();
    collect(operations(w, remap), card, num_docs, [&](std::span<const std::uint8_t> payload) {
      common::Ipv6Addr ip;
      std::memcpy(ip.octets.data(), payload.data(), std::min<std::size_t>(16, payload.size()));
      ip_values.push_back(ip);
    });
    auto index_len = write_index(card, num_docs, out);
    if (!index_len) return std::unexpected(index_len.error());
    if (auto r = serialize_column_values_u128(SliceIterable<common::Ipv6Addr>(ip_values), out); !r) return r;
    return write_u32(out, static_cast<std::uint32_t>(*index_len));
  }

  common::IoResult<void> serialize_dictionary_column(const StrOrBytesColumnWriter& w, std::uint32_t num_docs,
                                                     std::optional<std::span<const std::uint32_t>> remap,
                                                     common::Write& out) {
    common::check(w.dictionary_index < dictionaries.size(), "dictionary index inside the dictionary list");
    // The dictionary: terms in byte order; term id -> ordinal.
    const DictionaryBuilder& dict = dictionaries[w.dictionary_index];
    std::vector<std::pair<std::span<const std::uint8_t>, std::uint32_t>> terms;
    terms.reserve(dict.map.len());
    for (const auto [key, addr] : dict.map.iter(arena)) terms.emplace_back(key, arena.read<std::uint32_t>(addr));
    std::sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) {
      return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end());
    });
    std::vector<std::uint32_t> ordinals(terms.size());
    // Counting the dictionary's bytes gives dict_len, the trailing u32 open_column_bytes splits
    // on; the writer finishes inside the block before the count is read.
    common::CountingWriter<common::Write*> counted(&out);
    {
      sstable::Writer<sstable::VoidSSTable> writer(counted);
      for (std::size_t k = 0; k < terms.size(); ++k) {
        common::check(terms[k].second < ordinals.size(), "term id without an ordinal");
        ordinals[terms[k].second] = static_cast<std::uint32_t>(k);
        if (auto r = writer.insert(terms[k].first, sstable::VoidValue{}); !r) return r;
      }
      if (auto r = std::move(writer).finish(); !r) return r;
    }
    const auto dict_len = static_cast<std::uint32_t>(counted.written_bytes());

    const ColumnCardinality card = w.column.cardinality_for_rows(num_docs);
    u64_values.clear();
    // Term ids become sorted ordinals, so stored values follow term byte order.
    collect(operations(w.column, remap), card, num_docs, [&](std::span<const std::uint8_t> payload) {
      const auto id = static_cast<std::uint32_t>(read_le(payload));
      common::check(id < ordinals.size(), "term id without an ordinal");
      u64_values.push_back(ordinals[id]);
    });
    // Uses the offsets collect just built; only Multivalued columns can have several values in a
    // row.
    if (card == ColumnCardinality::Multivalued && w.sort_values_within_row) {
      for (std::size_t r = 0; r + 1 < start_offsets.size(); ++r) {
        std::sort(u64_values.begin() + start_offsets[r], u64_values.begin() + start_offsets[r + 1]);
      }
    }
    // Final layout is [dictionary][index][values][u32 index length][u32 dictionary length],
    // matching open_column_bytes.
    if (auto r = write_numeric_values(card, num_docs, out); !r) return r;
    return write_u32(out, dict_len);
  }
};

ColumnarWriter::ColumnarWriter() : impl_(std::make_unique<Impl>()) {}
ColumnarWriter::~ColumnarWriter() = default;
ColumnarWriter::ColumnarWriter(ColumnarWriter&&) noexcept = default;
ColumnarWriter& ColumnarWriter::operator=(ColumnarWriter&&) noexcept = default;

// Creates the column's writer if absent, so a column declared but never given values is still
// written. A forced numerical type must agree with values already seen, so U64 after a negative
// I64 fails the check. Afterwards every value must be of exactly that type.
void ColumnarWriter::record_column_type(std::string_view column_name, ColumnType type, bool sort_values_within_row) {
  if (sort_values_within_row) {
    common::check(type == ColumnType::Bytes || type == ColumnType::Str, kSortValuesWithinRowMessage);
  }
  if (!valid_name(column_name)) return;
  Impl& im = *impl_;
  switch (type) {
    case ColumnType::Str:
    case ColumnType::Bytes:
      im.mutate_str_or_bytes(type == ColumnType::Str ? im.str : im.bytes, column_name,
                             [&](StrOrBytesColumnWriter& w) { w.sort_values_within_row = sort_values_within_row; });
      break;
    case ColumnType::Bool: im.mutate<ColumnWriter>(im.boolean, column_name, [](ColumnWriter&) {}); break;
    case ColumnType::DateTime: im.mutate<ColumnWriter>(im.datetime, column_name, [](ColumnWriter&) {}); break;
    case ColumnType::IpAddr: im.mutate<ColumnWriter>(im.ip_addr, column_name, [](ColumnWriter&) {}); break;
    case ColumnType::I64:
    case ColumnType::U64:
    case ColumnType::F64: {
      const auto t = *numerical_type_of(type);
      im.mutate<NumericalColumnWriter>(im.numerical, column_name, [&](NumericalColumnWriter& w) {
        common::check(w.is_type_accepted(t), "the declared numerical type is accepted");
        w.forced = 1;
        w.forced_type = static_cast<std::uint8_t>(t);
      });
      break;
    }
  }
}

void ColumnarWriter::record_numerical(std::uint32_t row, std::string_view column_name, NumericalValue value) {
  if (!valid_name(column_name)) return;
  Impl& im = *impl_;
  im.mutate<NumericalColumnWriter>(im.numerical, column_name, [&](NumericalColumnWriter& w) {
    if (w.forced) {
      common::check(static_cast<NumericalType>(w.forced_type) == value.type,
                    "a value of the column's forced numerical type");
    } else {
      switch (value.type) {
        case NumericalType::I64:
          // A negative I64 rules out U64, a large U64 rules out I64, and any F64 rules out both.
          if (value.i64 < 0) w.fits_u64 = 0;
          break;
        case NumericalType::U64:
          if (value.u64 >= 9'223'372'036'854'775'807ULL) w.fits_i64 = 0;
          break;
        case NumericalType::F64:
          w.fits_i64 = 0;
          w.fits_u64 = 0;
          break;
      }
    }
    record_op(w.column, row, encode_numerical(value), im.arena);
  });
}

void ColumnarWriter::record_bool(std::uint32_t row, std::string_view column_name, bool value) {
  if (!valid_name(column_name)) return;
  Impl& im = *impl_;
  im.mutate<ColumnWriter>(im.boolean, column_name,
                          [&](ColumnWriter& w) { record_op(w, row, encode_bool(value), im.arena); });
}

void ColumnarWriter::record_datetime(std::uint32_t row, std::string_view column_name, common::DateTime value) {
  if (!valid_name(column_name)) return;
  Impl& im = *impl_;
  // Datetimes are logged as I64 nanosecond timestamps and serialized as an I64 column.
  im.mutate<ColumnWriter>(im.datetime, column_name, [&](ColumnWriter& w) {
    record_op(w, row, encode_numerical(NumericalValue::from_i64(value.into_timestamp_nanos())), im.arena);
  });
}

void ColumnarWriter::record_ip_addr(std::uint32_t row, std::string_view column_name, const common::Ipv6Addr& value) {
  if (!valid_name(column_name)) return;
  Impl& im = *impl_;
  im.mutate<ColumnWriter>(im.ip_addr, column_name, [&](ColumnWriter& w) { record_op(w, row, encode_ip(value), im.arena); });
}

void ColumnarWriter::record_str(std::uint32_t row, std::string_view column_name, std::string_view value) {
  if (!valid_name(column_name)) return;
  impl_->record_term(impl_->str, row, column_name, as_bytes(value));
}

void ColumnarWriter::record_bytes(std::uint32_t row, std::string_view column_name, std::span<const std::uint8_t> value) {
  if (!valid_name(column_name)) return;
  impl_->record_term(impl_->bytes, row, column_name, value);
}

std::size_t ColumnarWriter::mem_usage() const {
  const Impl& im = *impl_;
  std::size_t total = im.numerical.mem_usage() + im.datetime.mem_usage() + im.boolean.mem_usage() +
                      im.ip_addr.mem_usage() + im.bytes.mem_usage() + im.str.mem_usage() + im.arena.mem_usage();
  // Each str or bytes column's dictionary map counts on top of the tables and the shared arena.
  for (const Impl::DictionaryBuilder& d : im.dictionaries) total += d.map.mem_usage();
  return total;
}

// out[i] is the row placed at position i. Each row below num_docs is keyed by its first value as a
// float, and a row without a value takes the key of 0.0f. A field that is neither numerical nor
// datetime gives an empty vector. Stable sorting keeps equal keys, including values equal after
// float rounding, in ascending row order even when reversed.
std::vector<std::uint32_t> ColumnarWriter::sort_order(std::string_view sort_field, std::uint32_t num_docs,
                                                      bool reversed) const {
  const Impl& im = *impl_;
  std::optional<ColumnWriter> column;
  if (auto n = im.numerical.get<NumericalColumnWriter>(as_bytes(sort_field))) {
    column = n->column;
  } else if (auto d = im.datetime.get<ColumnWriter>(as_bytes(sort_field))) {
    column = *d;
  }
  if (!column) return {};
  std::vector<std::uint8_t> log;
  column->values.read_to_end(im.arena, log);
  // (key, row): the key is the first value as a 32-bit float, mapped so that
  // unsigned order is the IEEE 754 total order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> keyed;
  keyed.reserve(num_docs);
  const auto total_order_key = [](float f) {
    const auto bits = std::bit_cast<std::uint32_t>(f);
    // Negative floats have all bits inverted and others have the sign bit flipped: -1.0f gives
    // 0x407FFFFF, 0.0f gives 0x80000000 and 1.0f gives 0xBF800000, ascending as the floats do.
    return (bits & 0x8000'0000u) ? ~bits : bits ^ 0x8000'0000u;
  };
  const std::uint32_t zero_key = total_order_key(0.0f);
  std::size_t pos = 0;
  std::optional<std::uint32_t> open_row;
  bool has_value = false;
  while (pos < log.size()) {
    const Op op = decode_op(log, pos);
    if (op.kind == kNewDocKind) {
      const auto row = static_cast<std::uint32_t>(read_le(op.payload));
      // The previous row had no value, so it takes the zero key.
      if (open_row && !has_value) keyed.emplace_back(zero_key, *open_row);
      // Rows skipped between the previous NewDoc and this one have no value; r < num_docs drops
      // rows past the document count.
      for (std::uint32_t r = open_row ? *open_row + 1 : 0; r < row && r < num_docs; ++r) keyed.emplace_back(zero_key, r);
      open_row = row;
      has_value = false;
    } else if (!has_value && open_row) {
      const NumericalValue v = decode_numerical(op.payload);
      const double d = v.type == NumericalType::I64   ? static_cast<double>(v.i64)
                       : v.type == NumericalType::U64 ? static_cast<double>(v.u64)
                                                      : v.f64;
      if (*open_row < num_docs) keyed.emplace_back(total_order_key(static_cast<float>(d)), *open_row);
      has_value = true;
    }
  }
  // Rows after the last logged one have no value.
  for (std::uint32_t r = open_row ? *open_row + 1 : 0; r < num_docs; ++r) keyed.emplace_back(zero_key, r);
  if (reversed) {
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  } else {
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  std::vector<std::uint32_t> out;
  out.reserve(keyed.size());
  for (const auto& [key, row] : keyed) out.push_back(row);
  return out;
}

// Columns are sorted by name bytes, then by type. Names hold no NUL and the key separator is 0, so
// this matches the byte order of the directory keys prepare_key builds. Each column is started,
// written and finalized before the next, because the serializer holds one pending key.
common::IoResult<void> ColumnarWriter::serialize(std::uint32_t num_docs,
                                                 std::optional<std::span<const std::uint32_t>> old_to_new_row_ids,
                                                 common::Write& output) {
  Impl& im = *impl_;
  ColumnarSerializer serializer(output);
  struct Entry {
    std::span<const std::uint8_t> name;
    ColumnType type;
    const ArenaHashMap* table;
    stacker::Addr addr;
  };
  std::vector<Entry> columns;
  for (const auto [key, addr] : im.numerical.iter()) {
    const auto w = im.numerical.memory_arena().read<NumericalColumnWriter>(addr);
    // Numerical columns are written under their resolved type, so a column stays I64 unless a
    // value ruled it out.
    columns.push_back({key, to_column_type(w.resolved_type()), &im.numerical, addr});
  }
  const std::pair<const ArenaHashMap*, ColumnType> others[] = {{&im.bytes, ColumnType::Bytes},
                                                               {&im.str, ColumnType::Str},
                                                               {&im.boolean, ColumnType::Bool},
                                                               {&im.ip_addr, ColumnType::IpAddr},
                                                               {&im.datetime, ColumnType::DateTime}};
  for (const auto& [table, type] : others) {
    for (const auto [key, addr] : table->iter()) columns.push_back({key, type, table, addr});
  }
  // Byte order of the names (string_view compares as unsigned bytes), then the column type.
  std::sort(columns.begin(), columns.end(), [](const Entry& a, const Entry& b) {
    const std::string_view an(reinterpret_cast<const char*>(a.name.data()), a.name.size());
    const std::string_view bn(reinterpret_cast<const char*>(b.name.data()), b.name.size());
    if (const int c = an.compare(bn); c != 0) return c < 0;
    return a.type < b.type;
  });
  for (const Entry& e : columns) {
    const std::string_view name(reinterpret_cast<const char*>(e.name.data()), e.name.size());
    ColumnSerializer column = serializer.start_column(name, e.type);
    const MemoryArena& table_arena = e.table->memory_arena();
    common::IoResult<void> r;
    switch (e.type) {
      case ColumnType::I64:
      case ColumnType::U64:
      case ColumnType::F64: {
        const auto w = table_arena.read<NumericalColumnWriter>(e.addr);
        r = im.serialize_numerical(w.column, *numerical_type_of(e.type), num_docs, old_to_new_row_ids, column);
        break;
      }
      case ColumnType::DateTime: {
        const auto w = table_arena.read<ColumnWriter>(e.addr);
        // DateTime columns reuse the numerical path as I64.
        r = im.serialize_numerical(w, NumericalType::I64, num_docs, old_to_new_row_ids, column);
        break;
      }
      case ColumnType::Bool:
        r = im.serialize_bool(table_arena.read<ColumnWriter>(e.addr), num_docs, old_to_new_row_ids, column);
        break;
      case ColumnType::IpAddr:
        r = im.serialize_ip(table_arena.read<ColumnWriter>(e.addr), num_docs, old_to_new_row_ids, column);
        break;
      case ColumnType::Bytes:
      case ColumnType::Str:
        r = im.serialize_dictionary_column(table_arena.read<StrOrBytesColumnWriter>(e.addr), num_docs,
                                           old_to_new_row_ids, column);
        break;
    }
    // An error ends serialization before the directory and trailer are written.
    if (!r) return r;
    if (auto f = column.finalize(); !f) return f;
  }
  return serializer.finalize(num_docs);
}

}  // namespace sarvik::columnar
