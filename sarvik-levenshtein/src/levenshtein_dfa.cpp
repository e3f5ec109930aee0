/*
 * Builds a character-level Levenshtein DFA by exploring the reachable states of a windowed
 * edit-distance table, then reads that DFA one UTF-8 byte at a time. The constructor maps each
 * distinct text character to a class and every foreign character to one extra class. run() then
 * takes nodes in id order and steps each by the foreign class and by every class that can change
 * the result, interning new nodes by a serialised key so that equal nodes share one id. accept()
 * packs a partly read UTF-8 sequence into State::pending and calls transition() once the code
 * point is complete; decode_utf8 applies the same validity rules to a whole string.
 */
#include "sarvik/levenshtein/levenshtein_dfa.hpp"

#include <algorithm>
#include <deque>
#include <unordered_map>

namespace sarvik::levenshtein {

namespace {

// Byte-level pending sequence: code point bits, bytes still due, sequence length.
constexpr std::uint32_t kCodePointMask = 0x1F'FFFF;
// Layout of pending: code point bits 0–20, bytes still due from bit 21, sequence length from bit
// 24; e.g. lead byte 0xC3 packs to 0x03 | 1<<21 | 2<<24.
constexpr unsigned kRemainingShift = 21;
constexpr unsigned kLengthShift = 24;

[[nodiscard]] std::uint32_t pack_pending(std::uint32_t cp, std::uint32_t remaining, std::uint32_t length) {
  return cp | (remaining << kRemainingShift) | (length << kLengthShift);
}

// Rejects an overlong form by the smallest code point each length may carry, and also rejects
// surrogates and values above 0x10FFFF; e.g. E0 80 80 decodes to 0 with length 3, below 0x800, so
// it fails.
[[nodiscard]] bool valid_scalar(std::uint32_t cp, std::uint32_t length) {
  static constexpr std::uint32_t kMinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinForLength[length]) return false;  // overlong
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  return cp <= 0x10FFFF;
}

}  // namespace

namespace detail {

// A state of the construction: the current row of the edit table restricted
// to its entries within the distance (a window of 2d+1 positions of the text
// starting at `off`), the previous row's entries that a transposition can
// still use, the class of the previous character, and in prefix form the
// best distance of any prefix read so far. This is the normalised set of
// (position, edits) states of the nondeterministic automaton.
struct Node {
  // row holds width_ entries of the current row starting at text position off, each clamped to
  // big_; prev and prev_off keep the previous row's entries that a transposition can use,
  // prev_class is the class just read when such entries exist, and best is only meaningful in
  // prefix form.
  std::int32_t off = -1;  // -1: no entry within the distance
  std::vector<std::uint8_t> row;
  std::int32_t prev_off = -1;
  std::vector<std::uint8_t> prev;
  std::uint32_t prev_class = 0;
  std::uint8_t best = 0;

  // Every field goes into the key, so two nodes get the same DFA state exactly when all their
  // fields are equal.
  [[nodiscard]] std::string key() const {
    std::string k;
    k.reserve(16 + row.size() + prev.size());
    auto put32 = [&](std::uint32_t v) {
      for (int s = 0; s < 32; s += 8) k.push_back(static_cast<char>(v >> s));
    };
    put32(static_cast<std::uint32_t>(off));
    put32(static_cast<std::uint32_t>(prev_off));
    put32(prev_class);
    k.push_back(static_cast<char>(best));
    k.append(row.begin(), row.end());
    k.push_back('|');
    k.append(prev.begin(), prev.end());
    return k;
  }
};

class Construction {
 public:
  // Classes are indexes into the sorted distinct characters, and other_ is their count; e.g. text
  // "abca" gives class_chars "abc", text_classes 0,1,2,0 and other_ 3.
  Construction(std::u32string_view text, std::uint8_t d, bool transposition, bool prefix)
      : n_(static_cast<std::int32_t>(text.size())),
        d_(d),
        big_(static_cast<std::uint8_t>(d + 1)),
        width_(2 * static_cast<std::int32_t>(d) + 1),
        transposition_(transposition),
        prefix_(prefix) {
    std::u32string chars(text);
    std::sort(chars.begin(), chars.end());
    chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
    class_chars_.assign(chars.begin(), chars.end());
    other_ = static_cast<std::uint32_t>(class_chars_.size());
    text_classes_.reserve(text.size());
    for (char32_t c : text) {
      text_classes_.push_back(static_cast<std::uint32_t>(
          std::lower_bound(class_chars_.begin(), class_chars_.end(), c) - class_chars_.begin()));
    }
  }

  // Slot 0 of the DFA tables and of nodes_ is held by the dead state, so interned ids line up with
  // DFA state numbers; a real key is at least 14 bytes, so it never equals the 4-byte dead key.
  LevenshteinDfa run() && {
    LevenshteinDfa dfa;
    dfa.class_chars_ = class_chars_;
    dfa.other_class_ = other_;
    // State 0: dead.
    dfa.distances_.push_back(Distance{false, big_});
    dfa.edge_start_.push_back(0);
    dfa.default_target_.push_back(LevenshteinDfa::kDeadState);
    nodes_.emplace_back();
    ids_.emplace(dead_key(), 0);

    Node initial;
    initial.row.assign(static_cast<std::size_t>(width_), big_);
    // Entry i of the first row is i, the cost of skipping i text characters, clamped to big_; e.g.
    // d=1 and text "a" give width 3 and row {0,1,2}, where 2 is big_ because position 2 lies past
    // n.
    for (std::int32_t i = 0; i < width_ && i <= n_; ++i) initial.row[i] = clamp(static_cast<std::uint32_t>(i));
    initial.off = 0;
    initial.prev_class = other_;
    // In prefix form the empty prefix is already a candidate, at distance n.
    initial.best = prefix_ ? clamp(static_cast<std::uint32_t>(n_)) : big_;
    intern(std::move(initial));

    // intern() appends unseen nodes while this loop runs, so it ends once no step yields a new
    // node, with every reachable state visited once.
    for (std::uint32_t id = 1; id < nodes_.size(); ++id) {
      const Node node = nodes_[id];
      dfa.distances_.push_back(distance_of(node));
      std::vector<std::uint32_t> classes = relevant_classes(node);
      // The foreign-class target is the state's default, and an explicit edge is kept only for a
      // class whose target differs from it.
      const std::uint32_t fallback = intern(step(node, other_));
      for (std::uint32_t c : classes) {
        const std::uint32_t target = intern(step(node, c));
        if (target != fallback) dfa.edges_.push_back(LevenshteinDfa::Edge{c, target});
      }
      dfa.edge_start_.push_back(static_cast<std::uint32_t>(dfa.edges_.size()));
      dfa.default_target_.push_back(fallback);
    }
    // So far edge_start_[s] is where state s's edges end; shift it so that it
    // holds where they begin, with one entry more closing the last.
    std::vector<std::uint32_t> starts;
    starts.reserve(dfa.edge_start_.size() + 1);
    starts.push_back(0);
    for (std::uint32_t end : dfa.edge_start_) starts.push_back(end);
    dfa.edge_start_ = std::move(starts);
    return dfa;
  }

 private:
  // Collapsing every value above d to d+1 keeps the number of distinct rows finite.
  [[nodiscard]] std::uint8_t clamp(std::uint32_t v) const { return static_cast<std::uint8_t>(std::min<std::uint32_t>(v, big_)); }

  [[nodiscard]] static std::string dead_key() { return std::string("dead"); }

  // Positions outside the stored window, or past the end of the text, read as big_.
  [[nodiscard]] std::uint8_t at(std::int32_t off, const std::vector<std::uint8_t>& w, std::int32_t i) const {
    if (off < 0 || i < off || i >= off + static_cast<std::int32_t>(w.size()) || i > n_) return big_;
    return w[static_cast<std::size_t>(i - off)];
  }

  // Plain form: the row entry at the end of the text; prefix form: the best such entry over all
  // prefixes read.
  [[nodiscard]] Distance distance_of(const Node& node) const {
    if (prefix_) return node.best <= d_ ? Distance{true, node.best} : Distance{false, big_};
    const std::uint8_t v = at(node.off, node.row, n_);
    return v <= d_ ? Distance{true, v} : Distance{false, big_};
  }

  // The classes whose transition may differ from that of a character foreign
  // to the text: those the next row, or the transposition after it, looks at.
  [[nodiscard]] std::vector<std::uint32_t> relevant_classes(const Node& node) const {
    // A node with no entry within the distance returns no classes, so every character takes the
    // default target.
    std::vector<std::uint32_t> out;
    if (node.off < 0) return out;
    for (std::int32_t i = node.off; i < node.off + width_ && i <= n_; ++i) {
      const std::uint8_t v = at(node.off, node.row, i);
      if (v <= d_ && i < n_) out.push_back(text_classes_[i]);  // substitution or match of text[i]
      if (transposition_ && v < d_ && i + 1 < n_) out.push_back(text_classes_[i + 1]);
    }
    if (transposition_ && node.prev_off >= 0) {
      for (std::int32_t k = node.prev_off; k < node.prev_off + width_ && k <= n_; ++k) {
        if (at(node.prev_off, node.prev, k) < d_ && k + 1 < n_) out.push_back(text_classes_[k]);
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  // Recurrence per position i: row[i]+1 reads a character without advancing in the text, left+1
  // advances in the text alone, and the diagonal matches or substitutes. E.g. d=1, text "ab", row
  // {0,1,2}, reading 'a' gives full {1,0,1}, so off is 0 and the distance at n=2 is 1.
  [[nodiscard]] Node step(const Node& node, std::uint32_t cls) const {
    Node next;
    next.prev_class = other_;
    if (node.off < 0) {  // the prefix form's accepting sink
      next = node;
      return next;
    }
    std::int32_t lo = node.off;
    std::int32_t hi = node.off + width_;
    if (transposition_ && node.prev_off >= 0) {
      lo = std::min(lo, node.prev_off + 2);
      hi = std::max(hi, node.prev_off + 2 + width_);
    }
    // The range runs d+1 past the old window so that entries reached only through the left+1 chain
    // are computed; it never goes past n.
    hi = std::min(n_, hi + d_ + 1);
    std::vector<std::uint8_t> full(static_cast<std::size_t>(std::max(0, hi - lo + 1)), big_);
    std::uint8_t left = big_;
    for (std::int32_t i = lo; i <= hi; ++i) {
      std::uint32_t v = big_;
      if (i == 0) {
        v = at(node.off, node.row, 0) + 1u;
      } else {
        v = std::min<std::uint32_t>(v, at(node.off, node.row, i) + 1u);
        v = std::min<std::uint32_t>(v, left + 1u);
        v = std::min<std::uint32_t>(v, at(node.off, node.row, i - 1) + (text_classes_[i - 1] == cls ? 0u : 1u));
        // A transposition applies when the previous character matched text[i-1] and the current
        // one matches text[i-2], using the entry two rows back.
        if (transposition_ && i >= 2 && node.prev_class != other_ && text_classes_[i - 1] == node.prev_class &&
            text_classes_[i - 2] == cls) {
          v = std::min<std::uint32_t>(v, at(node.prev_off, node.prev, i - 2) + 1u);
        }
      }
      left = clamp(v);
      full[static_cast<std::size_t>(i - lo)] = left;
    }
    // The first entry within the distance becomes the new window start; if none exists, off stays
    // -1.
    for (std::int32_t i = lo; i <= hi; ++i) {
      if (full[static_cast<std::size_t>(i - lo)] <= d_) {
        next.off = i;
        break;
      }
    }
    if (next.off >= 0) {
      next.row.assign(static_cast<std::size_t>(width_), big_);
      for (std::int32_t k = 0; k < width_ && next.off + k <= hi; ++k) {
        next.row[k] = full[static_cast<std::size_t>(next.off + k - lo)];
      }
    }
    // best can only fall as more prefixes are read.
    if (prefix_) {
      next.best = std::min(node.best, at(next.off, next.row, n_));
    } else {
      next.best = big_;
    }
    if (next.off < 0) {
      next.row.clear();
      return next;  // dead, or the prefix sink when best is within the distance
    }
    // Keep of the row just left only what a transposition with the next
    // character can use: entries below the distance at k where text[k+1] is
    // the character just read.
    if (transposition_ && cls != other_) {
      std::vector<std::uint8_t> kept(static_cast<std::size_t>(width_), big_);
      std::int32_t first = -1;
      for (std::int32_t k = node.off; k < node.off + width_ && k <= n_; ++k) {
        const std::uint8_t v = at(node.off, node.row, k);
        if (v < d_ && k + 1 < n_ && text_classes_[k + 1] == cls) {
          if (first < 0) first = k;
          kept[static_cast<std::size_t>(k - first)] = v;
        }
      }
      if (first >= 0) {
        next.prev_off = first;
        next.prev = std::move(kept);
        next.prev_class = cls;
      }
    }
    return next;
  }

  // A node with no entry within the distance becomes the dead state unless, in prefix form, some
  // prefix already matched; such sinks drop their transposition data, so all sinks with one best
  // share one id.
  std::uint32_t intern(Node node) {
    if (node.off < 0 && !(prefix_ && node.best <= d_)) return LevenshteinDfa::kDeadState;
    if (node.off < 0) {  // the sink keeps only its distance
      node.prev_off = -1;
      node.prev.clear();
      node.prev_class = other_;
    }
    std::string k = node.key();
    auto [it, inserted] = ids_.emplace(std::move(k), static_cast<std::uint32_t>(nodes_.size()));
    if (inserted) nodes_.push_back(std::move(node));
    return it->second;
  }

  std::int32_t n_;
  std::uint8_t d_;
  std::uint8_t big_;
  std::int32_t width_;
  bool transposition_;
  bool prefix_;
  std::vector<char32_t> class_chars_;
  std::uint32_t other_ = 0;
  std::vector<std::uint32_t> text_classes_;
  // Indexes into nodes_ are the DFA state ids.
  std::deque<Node> nodes_;
  std::unordered_map<std::string, std::uint32_t> ids_;
};

}  // namespace detail

// Lead bytes C0, C1 and F5–FF, a stray continuation byte and a sequence cut off at the end all
// give no result; e.g. C3 A9 yields (0x03<<6)|0x29 = 0xE9.
std::optional<std::u32string> decode_utf8(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  std::uint32_t cp = 0;
  std::uint32_t remaining = 0;
  std::uint32_t length = 0;
  for (char ch : utf8) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (remaining == 0) {
      if (b < 0x80) {
        out.push_back(b);
        continue;
      }
      if (b >= 0xC2 && b <= 0xDF) {
        cp = b & 0x1Fu, remaining = 1, length = 2;
      } else if (b >= 0xE0 && b <= 0xEF) {
        cp = b & 0x0Fu, remaining = 2, length = 3;
      } else if (b >= 0xF0 && b <= 0xF4) {
        cp = b & 0x07u, remaining = 3, length = 4;
      } else {
        return std::nullopt;
      }
      continue;
    }
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3Fu);
    if (--remaining == 0) {
      if (!valid_scalar(cp, length)) return std::nullopt;
      out.push_back(cp);
    }
  }
  if (remaining != 0) return std::nullopt;
  return out;
}

// A character absent from the text falls into the last class, which stands for every foreign
// character.
std::uint32_t LevenshteinDfa::class_of(char32_t c) const {
  const auto it = std::lower_bound(class_chars_.begin(), class_chars_.end(), c);
  if (it == class_chars_.end() || *it != c) return other_class_;
  return static_cast<std::uint32_t>(it - class_chars_.begin());
}

// Scans only this state's explicit edges, bounded by edge_start_[state+1] after run() shifted the
// array; with no match the default target applies.
std::uint32_t LevenshteinDfa::transition(std::uint32_t state, char32_t c) const {
  if (state == kDeadState) return kDeadState;
  const std::uint32_t cls = class_of(c);
  for (std::uint32_t e = edge_start_[state]; e < edge_start_[state + 1]; ++e) {
    if (edges_[e].char_class == cls) return edges_[e].target;
  }
  return default_target_[state];
}

// ASCII bytes step the character DFA at once; a lead byte keeps the character state and starts a
// pending sequence; the last continuation byte validates the code point and only then takes the
// transition.
LevenshteinDfa::State LevenshteinDfa::accept(State s, std::uint8_t b) const {
  if (s.state == kDeadState) return State{};
  if (s.pending == 0) {
    if (b < 0x80) return State{transition(s.state, b), 0};
    if (b >= 0xC2 && b <= 0xDF) return State{s.state, pack_pending(b & 0x1Fu, 1, 2)};
    if (b >= 0xE0 && b <= 0xEF) return State{s.state, pack_pending(b & 0x0Fu, 2, 3)};
    if (b >= 0xF0 && b <= 0xF4) return State{s.state, pack_pending(b & 0x07u, 3, 4)};
    return State{};
  }
  if ((b & 0xC0) != 0x80) return State{};
  const std::uint32_t cp = ((s.pending & kCodePointMask) << 6) | (b & 0x3Fu);
  // At most three bytes are ever due, so two bits hold the count.
  const std::uint32_t remaining = ((s.pending >> kRemainingShift) & 3u) - 1;
  const std::uint32_t length = (s.pending >> kLengthShift) & 7u;
  if (remaining != 0) return State{s.state, pack_pending(cp, remaining, length)};
  if (!valid_scalar(cp, length)) return State{};
  const std::uint32_t next = transition(s.state, cp);
  // Returning the default State on death clears pending, so every dead state compares equal.
  return next == kDeadState ? State{} : State{next, 0};
}

// Input ending in the middle of a sequence leaves pending nonzero, so is_match rejects it.
bool LevenshteinDfa::matches(std::string_view utf8) const {
  State s = start();
  for (char ch : utf8) s = accept(s, static_cast<std::uint8_t>(ch));
  return is_match(s);
}

LevenshteinDfa LevenshteinBuilder::build(std::u32string_view text, bool prefix) const {
  return detail::Construction(text, max_distance_, transposition_, prefix).run();
}

}  // namespace sarvik::levenshtein
