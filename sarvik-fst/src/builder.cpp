/*
 * Builds a transducer from keys given in strictly increasing order and streams its bytes to a
 * writer: header, nodes with children before parents, then key count and root address. Each insert
 * freezes the unfinished nodes past the prefix shared with the last key, compiles them deepest
 * first through the registry, and adds the new suffix. Bytes go to the writer after every insert.
 * finish must come last.
 */
#include "sarvik/fst/builder.hpp"

#include <algorithm>

#include "builder_node.hpp"
#include "sarvik/fst/bound.hpp"
#include "node_encoder.hpp"
#include "registry.hpp"
#include "unfinished_nodes.hpp"

namespace sarvik::fst {
namespace {

void append_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

struct Builder::Impl {
  explicit Impl(common::Write& w) : writer(w) {}

  common::Write& writer;
  std::uint64_t flushed = 0;  // bytes the writer accepted
  std::vector<std::uint8_t> pending;
  std::uint64_t written = 0;  // bytes produced so far, header included
  UnfinishedNodes unfinished;
  Registry registry;
  std::vector<std::uint8_t> last_key;
  bool has_last_key = false;
  std::uint64_t last_addr = kNoAddress;
  std::uint64_t len = 0;

  void emit_u64(std::uint64_t v) {
    append_u64(pending, v);
    written += 8;
  }

  // Writes `node` unless it is the empty final node or an equal node was written
  // recently; returns its address.
  std::uint64_t compile(const BuilderNode& node) {
    // The empty final node with output 0 gets address 0 and no bytes; if only the empty key with
    // value 0 was inserted, the root itself compiles to 0.
    if (node.is_final && node.trans.empty() && node.final_output == 0) return kEmptyAddress;
    Registry::Entry entry = registry.entry(node);
    if (entry.found) return entry.addr;
    const std::size_t before = pending.size();
    encode_node(pending, written, last_addr, node);
    written += pending.size() - before;
    // Nodes are appended, so an address is the byte count minus one, the offset of the state byte:
    // after the 16 header bytes, a 3-byte first node gets address 18.
    last_addr = written - 1;
    entry.cell->addr = last_addr;
    return last_addr;
  }

  // Writes every node deeper than `depth`, deepest first.
  void compile_from(std::size_t depth) {
    std::uint64_t addr = kNoAddress;
    while (depth + 1 < unfinished.len()) {
      // The deepest node has no child to freeze; each shallower one freezes its last transition to
      // the address just compiled.
      BuilderNode& node = addr == kNoAddress ? unfinished.pop_empty() : unfinished.pop_freeze(addr);
      addr = compile(node);
    }
    unfinished.top_last_freeze(addr);
  }

  // Hands the bytes produced so far to the writer.
  FstResult<void> drain() {
    if (pending.empty()) return {};
    auto r = writer.write_all(pending);
    if (!r) return std::unexpected(FstError::io(std::move(r.error())));
    // Only bytes the writer accepted are counted; bytes_written and finish report this count.
    flushed += pending.size();
    pending.clear();
    return {};
  }
};

Builder::Builder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

FstResult<Builder> Builder::new_type(common::Write& writer, std::uint64_t fst_type) {
  auto impl = std::make_unique<Impl>(writer);
  impl->emit_u64(kVersion);
  impl->emit_u64(fst_type);
  if (auto r = impl->drain(); !r) return std::unexpected(std::move(r.error()));
  return Builder(std::move(impl));
}

FstResult<Builder> make_map_builder(common::Write& writer) { return Builder::new_type(writer, 0); }

FstResult<void> Builder::insert(std::span<const std::uint8_t> key, Output value) {
  Impl& s = *impl_;
  if (s.has_last_key) {
    const int cmp = compare_keys(key, s.last_key);
    if (cmp == 0) return std::unexpected(FstError::duplicate_key(key));
    if (cmp < 0) return std::unexpected(FstError::out_of_order(s.last_key, key));
  }
  s.last_key.assign(key.begin(), key.end());
  s.has_last_key = true;
  // The empty key sorts first, so it can only come first; it sets the root's final output and adds
  // no nodes.
  if (key.empty()) {
    s.len = 1;
    s.unfinished.set_root_output(value);
    return s.drain();
  }
  auto [prefix_len, out] = s.unfinished.find_common_prefix_and_set_output(key, value);
  ++s.len;
  // Later keys are larger, so nodes past the shared prefix can gain no more transitions and are
  // written now.
  s.compile_from(prefix_len);
  s.unfinished.add_suffix(key.subspan(prefix_len), out);
  return s.drain();
}

FstResult<std::uint64_t> Builder::finish() && {
  Impl& s = *impl_;
  // With no keys, the root is non-final without transitions and is written as the only node.
  s.compile_from(0);
  const BuilderNode& root = s.unfinished.pop_root();
  const std::uint64_t root_addr = s.compile(root);
  s.emit_u64(s.len);
  s.emit_u64(root_addr);
  if (auto r = s.drain(); !r) return std::unexpected(std::move(r.error()));
  if (auto r = s.writer.flush(); !r) return std::unexpected(FstError::io(std::move(r.error())));
  return s.flushed;
}

std::uint64_t Builder::bytes_written() const { return impl_->flushed; }

std::uint64_t Builder::len() const { return impl_->len; }

}  // namespace sarvik::fst
