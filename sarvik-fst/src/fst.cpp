/*
 * Opens an encoded transducer over bytes it owns and looks keys up in it. open checks the size,
 * the version and the root read from the header and footer, and get walks transitions from the
 * root byte by byte, adding up their outputs.
 */
#include "sarvik/fst/fst.hpp"

namespace sarvik::fst {

FstResult<Fst> Fst::from_bytes(std::vector<std::uint8_t> bytes) { return open(common::OwnedBytes(std::move(bytes))); }

FstResult<Fst> Fst::open(common::OwnedBytes owned) {
  const std::span<const std::uint8_t> bytes = owned.as_slice();
  if (bytes.size() < kMinFstSize) return std::unexpected(FstError::format());
  FstMeta meta;
  meta.version = read_u64_le(bytes, 0);
  // Version 0 and any version above kVersion are refused; the error reports kExpectedVersion.
  if (meta.version == 0 || meta.version > kVersion) {
    return std::unexpected(FstError::version(FstError::kExpectedVersion, meta.version));
  }
  meta.ty = read_u64_le(bytes, 8);
  meta.root_addr = read_u64_le(bytes, bytes.size() - 8);
  meta.len = read_u64_le(bytes, bytes.size() - 16);
  // An empty root address is accepted only when the bytes are exactly the minimum size.
  if (meta.root_addr == kEmptyAddress && bytes.size() != kMinFstSize) return std::unexpected(FstError::format());
  // The root must be a node between the header and the footer (decode checks that).
  std::optional<Node> root = Node::decode(bytes, meta.version, meta.root_addr);
  if (!root) return std::unexpected(FstError::format());
  return Fst(std::move(owned), meta, *root);
}

std::optional<Output> Fst::get(std::span<const std::uint8_t> key) const noexcept {
  Node node = root_;
  Output sum = 0;
  for (const std::uint8_t b : key) {
    const std::optional<std::size_t> i = node.find_input(b);
    if (!i) return std::nullopt;
    const std::optional<Transition> t = node.transition(*i);
    if (!t) return std::nullopt;
    sum += t->output;
    const std::optional<Node> next = Node::decode(bytes_.as_slice(), meta_.version, t->addr);
    if (!next) return std::nullopt;
    node = *next;
  }
  // The key must end on a final node, whose final output is added last: in the map {"a": 3, "b":
  // 5}, "b" sums 5 plus a final output of 0.
  if (!node.is_final()) return std::nullopt;
  return sum + node.final_output();
}

}  // namespace sarvik::fst
