#pragma once
// Decoding of one transducer node from the bytes, and reading its transitions.
// The writer side of the same layouts is the node encoder used by the builder
// (src/node_encoder.cpp), whose comment holds the layout tables.
//
// The bytes are untrusted: decoding checks that the node lies inside the node
// area (between the header and the footer), that its pack sizes are at most 8
// and its count byte is one the writer produces, and that a node without
// transitions is final unless it is the root of a transducer with no keys;
// reading a transition checks that its target lies inside the node area below
// the node. Every target lies strictly below the node that points to it, so no
// walk can loop, and every path through decodable nodes ends at a final node.
//
// Kept in include/ although only the transducer's own readers use it: the
// stream template (stream.hpp), generic over automata, and the lookups decode
// nodes inline on every step; behind a call in src/ every node step of every
// lookup and stream would pay for one.

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "sarvik/fst/format.hpp"

namespace sarvik::fst {

/// One transition: input byte, output, and the address of the target node.
struct Transition {
  std::uint8_t input = 0;
  Output output = 0;
  std::uint64_t addr = 0;

  friend bool operator==(const Transition&, const Transition&) = default;
};

/// A decoded view of one node over the transducer bytes (which it does not own).
class Node {
 public:
  enum class Kind : std::uint8_t { EmptyFinal, OneTransNext, OneTrans, AnyTrans };

  /// Decodes the node at `addr` of the transducer bytes `fst` (header and footer
  /// included) written with format `version`; none when the bytes there cannot
  /// be a node. Address 0 is the empty final node. A decoded node is final or
  /// has transitions, except the root of a transducer with no keys.
  [[nodiscard]] static std::optional<Node> decode(std::span<const std::uint8_t> fst, std::uint64_t version,
                                                  std::uint64_t addr) noexcept {
    Node n;
    n.data_ = fst.data();
    n.addr_ = addr;
    if (addr == kEmptyAddress) return n;  // defaults: empty final node
    if (fst.size() < kMinFstSize) return std::nullopt;
    const std::uint64_t lo = kHeaderSize;                 // lowest byte a node may use
    const std::uint64_t hi = fst.size() - kFooterSize;    // one past the highest
    if (addr < lo || addr >= hi) return std::nullopt;
    const std::uint8_t* d = fst.data();
    const std::uint8_t state = d[addr];
    if (state >= kStateOneTrans) {
      const std::uint8_t code = state & 0x3F;
      std::uint64_t below = addr;  // next free position below the state (and input) byte
      if (code == 0) {
        if (below - 1 < lo) return std::nullopt;
        --below;
        n.input_ = d[below];
      } else {
        n.input_ = common_input_byte(code);
      }
      n.ntrans_ = 1;
      n.is_final_ = false;
      if (state >= kStateOneTransNext) {
        n.kind_ = Kind::OneTransNext;
        n.start_ = below;
        return n;
      }
      n.kind_ = Kind::OneTrans;
      if (below - 1 < lo) return std::nullopt;
      const std::uint64_t p = below - 1;
      if (!n.set_pack_sizes(d[p])) return std::nullopt;
      const std::uint64_t size = std::uint64_t{n.tsize_} + n.osize_;
      if (p - lo < size) return std::nullopt;
      n.start_ = p - size;
      return n;
    }
    n.kind_ = Kind::AnyTrans;
    n.is_final_ = (state & kStateAnyTransFinal) != 0;
    std::uint64_t p = addr - 1;  // pack-sizes byte, unless a count byte comes first
    std::uint32_t count = state & 0x3F;
    if (count == 0) {
      if (p < lo) return std::nullopt;
      const std::uint8_t c = d[p];
      if (c == 1) {
        count = 256;
      } else if (c == 0 || c >= 64) {
        count = c;
      } else {
        return std::nullopt;  // counts 2..63 live in the state byte
      }
      --p;
    }
    if (p < lo) return std::nullopt;
    if (!n.set_pack_sizes(d[p])) return std::nullopt;
    n.ntrans_ = count;
    n.has_index_ = count > kIndexThreshold && version >= 2;
    std::uint64_t x = p;
    if (n.has_index_) {
      if (x - lo < kIndexSize) return std::nullopt;
      x -= kIndexSize;
    }
    const std::uint64_t arrays = std::uint64_t{count} * (1 + n.tsize_ + n.osize_) + (n.is_final_ ? n.osize_ : 0);
    if (x - lo < arrays) return std::nullopt;
    n.end_ = x;
    n.start_ = x - arrays;
    // The builder writes a non-final node without transitions only as the root
    // of a transducer with no keys, the one node between header and footer
    // (which nothing else can point to). Anywhere else it is damage: a walk
    // would descend into it and find no key there.
    if (count == 0 && !n.is_final_ && !(n.start_ == lo && addr == hi - 1)) return std::nullopt;
    if (n.is_final_ && n.osize_ > 0) n.final_output_ = unpack_uint(d + n.start_, n.osize_);
    return n;
  }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The node's address (the offset of its state byte; 0 for the empty final node).
  [[nodiscard]] std::uint64_t addr() const noexcept { return addr_; }
  [[nodiscard]] bool is_final() const noexcept { return is_final_; }
  /// The output added when a key ends here (0 for non-final nodes).
  [[nodiscard]] Output final_output() const noexcept { return final_output_; }
  /// The number of transitions.
  [[nodiscard]] std::size_t len() const noexcept { return ntrans_; }
  [[nodiscard]] bool is_empty() const noexcept { return ntrans_ == 0; }

  /// The input byte of transition i (i < len()).
  [[nodiscard]] std::uint8_t input(std::size_t i) const noexcept {
    if (kind_ == Kind::AnyTrans) return data_[end_ - 1 - i];
    return input_;
  }

  /// The number of the transition whose input is `b`, none when there is none.
  [[nodiscard]] std::optional<std::size_t> find_input(std::uint8_t b) const noexcept {
    switch (kind_) {
      case Kind::EmptyFinal:
        return std::nullopt;
      case Kind::OneTransNext:
      case Kind::OneTrans:
        if (input_ == b) return 0;
        return std::nullopt;
      case Kind::AnyTrans:
        break;
    }
    if (has_index_) {
      const std::size_t i = data_[end_ + b];
      if (i >= ntrans_) return std::nullopt;
      return i;
    }
    const std::uint8_t* inputs = data_ + (end_ - ntrans_);
    const void* hit = std::memchr(inputs, b, ntrans_);
    if (hit == nullptr) return std::nullopt;
    return ntrans_ - 1 - static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - inputs);
  }

  /// Transition i (i < len()); none when its target is damaged (not inside the
  /// node area below this node).
  [[nodiscard]] std::optional<Transition> transition(std::size_t i) const noexcept {
    Transition t;
    t.input = input(i);
    std::uint64_t delta = 0;
    switch (kind_) {
      case Kind::EmptyFinal:
        return std::nullopt;
      case Kind::OneTransNext:
        if (start_ - 1 < kHeaderSize) return std::nullopt;
        t.addr = start_ - 1;
        return t;
      case Kind::OneTrans:
        t.output = unpack_uint(data_ + start_, osize_);
        delta = unpack_uint(data_ + start_ + osize_, tsize_);
        break;
      case Kind::AnyTrans:
        delta = unpack_uint(data_ + (end_ - ntrans_ - (i + 1) * tsize_), tsize_);
        if (osize_ > 0) t.output = unpack_uint(data_ + (end_ - ntrans_ * (1 + tsize_) - (i + 1) * osize_), osize_);
        break;
    }
    if (delta == 0) {
      t.addr = kEmptyAddress;
    } else {
      if (delta > start_ - kHeaderSize) return std::nullopt;  // would point into the header or below
      t.addr = start_ - delta;
    }
    return t;
  }

 private:
  bool set_pack_sizes(std::uint8_t b) noexcept {
    tsize_ = b >> 4;
    osize_ = b & 0x0F;
    return tsize_ <= 8 && osize_ <= 8;
  }

  const std::uint8_t* data_ = nullptr;
  std::uint64_t addr_ = 0;
  std::uint64_t start_ = 0;  // lowest byte of the node
  std::uint64_t end_ = 0;    // AnyTrans: one past the input bytes (X)
  std::uint32_t ntrans_ = 0;
  Kind kind_ = Kind::EmptyFinal;
  bool is_final_ = true;
  bool has_index_ = false;
  std::uint8_t tsize_ = 0;
  std::uint8_t osize_ = 0;
  std::uint8_t input_ = 0;
  Output final_output_ = 0;
};

}  // namespace sarvik::fst
