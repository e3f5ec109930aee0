#pragma once
// Fst: an opened transducer, immutable, with exact lookup.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/fst/error.hpp"
#include "sarvik/fst/format.hpp"
#include "sarvik/fst/node.hpp"

namespace sarvik::fst {

/// What the header and footer of a transducer say.
struct FstMeta {
  std::uint64_t version = kVersion;
  std::uint64_t root_addr = kEmptyAddress;
  std::uint64_t ty = 0;
  std::uint64_t len = 0;  ///< number of keys
};

/// An opened transducer over shared, immutable bytes. Copies share the bytes;
/// any number of threads may look up and stream one at once. Damaged bytes that
/// opening cannot detect make lookups report "absent" and streams end early;
/// no read ever leaves the bytes.
class Fst {
 public:
  /// Opens `bytes`: fewer than 32 bytes, or a root address that is not 0 for the
  /// 32-byte transducer or else not a decodable node between header and footer,
  /// give the format error; a version other than 1 or 2 gives the version error.
  [[nodiscard]] static FstResult<Fst> from_bytes(std::vector<std::uint8_t> bytes);
  /// Opens shared bytes (for example a part of an index file) with the same checks.
  [[nodiscard]] static FstResult<Fst> open(common::OwnedBytes bytes);

  /// The value of `key`, none when it is absent.
  [[nodiscard]] std::optional<Output> get(std::span<const std::uint8_t> key) const noexcept;
  [[nodiscard]] std::optional<Output> get(std::string_view key) const noexcept {
    return get(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
  }
  [[nodiscard]] bool contains_key(std::span<const std::uint8_t> key) const noexcept { return get(key).has_value(); }

  [[nodiscard]] const FstMeta& meta() const noexcept { return meta_; }
  /// The number of keys, as the footer says.
  [[nodiscard]] std::uint64_t len() const noexcept { return meta_.len; }
  /// The whole transducer, header and footer included.
  [[nodiscard]] std::span<const std::uint8_t> as_bytes() const noexcept { return bytes_.as_slice(); }

  /// The root node (decoded and checked when the transducer was opened).
  [[nodiscard]] const Node& root() const noexcept { return root_; }
  /// The node at `addr`, none when the bytes there cannot be a node.
  [[nodiscard]] std::optional<Node> node(std::uint64_t addr) const noexcept {
    return Node::decode(bytes_.as_slice(), meta_.version, addr);
  }
  /// The value of the empty key: the root's final output when the root is final.
  [[nodiscard]] std::optional<Output> empty_final_output() const noexcept {
    if (!root_.is_final()) return std::nullopt;
    return root_.final_output();
  }

 private:
  Fst(common::OwnedBytes bytes, FstMeta meta, Node root) : bytes_(std::move(bytes)), meta_(meta), root_(root) {}

  common::OwnedBytes bytes_;
  FstMeta meta_;
  Node root_;
};

}  // namespace sarvik::fst
