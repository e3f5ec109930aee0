#pragma once
// The numbering of the JSON paths met while one segment is indexed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sarvik {

/// Maps encoded JSON path text (segments joined by 0x01) to a u32 id, in order
/// of first appearance: ids run 0, 1, 2, ... with no gaps. Owned by the
/// segment's indexing context for the life of the segment; one thread.
///
/// A path is held as it appears in dictionary keys, where 0x00 ends the path:
/// every 0x00 byte of a path stands as '0'. So paths that differ only there
/// ("a\0" and "a0") share one id, and their terms one dictionary key, instead
/// of giving duplicate or out-of-order keys.
class PathToUnorderedId {
 public:
  /// The id of exactly these path bytes, none when the path is new.
  [[nodiscard]] std::optional<std::uint32_t> get_id(std::string_view path) const;
  /// Stores a copy of `path` under the next id (the number of paths held
  /// before the call) and returns it. The caller guarantees the path is new.
  std::uint32_t insert_new_path(std::string_view path);
  /// `get_id`, else `insert_new_path`.
  [[nodiscard]] std::uint32_t get_or_allocate_unordered_id(std::string_view path);

  [[nodiscard]] std::size_t len() const { return map_.size(); }

  /// Entry u = the ordered id of unordered id u: the rank of its path when
  /// all paths are sorted bytewise (a proper prefix first).
  [[nodiscard]] std::vector<std::uint32_t> unordered_id_to_ordered_id() const;
  /// The paths in ordered-id order.
  [[nodiscard]] std::vector<std::string> ordered_id_to_path() const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> map_;
};

}  // namespace sarvik
