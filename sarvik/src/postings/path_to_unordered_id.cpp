#include "sarvik/postings/path_to_unordered_id.hpp"

#include <algorithm>
#include <utility>

namespace sarvik {

namespace {

// (path, unordered id) pairs sorted by path bytes.
std::vector<std::pair<std::string_view, std::uint32_t>> sorted_paths(
    const auto& map) {
  std::vector<std::pair<std::string_view, std::uint32_t>> paths;
  paths.reserve(map.size());
  for (const auto& [path, id] : map) paths.emplace_back(path, id);
  // string_view compares its chars as unsigned (char_traits<char>::lt), so
  // this is the bytewise order.
  std::ranges::sort(paths);
  return paths;
}

// The path as dictionary keys hold it: 0x00 ends a path there, so it stands as '0'.
std::string key_form(std::string_view path) {
  std::string key(path);
  std::ranges::replace(key, '\0', '0');
  return key;
}

}  // namespace

std::optional<std::uint32_t> PathToUnorderedId::get_id(std::string_view path) const {
  if (path.find('\0') != std::string_view::npos) return get_id(key_form(path));
  auto it = map_.find(path);
  if (it == map_.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::uint32_t PathToUnorderedId::insert_new_path(std::string_view path) {
  const auto id = static_cast<std::uint32_t>(map_.size());
  // A path that is not new after all keeps its id rather than losing the slot.
  return map_.try_emplace(key_form(path), id).first->second;
}

std::uint32_t PathToUnorderedId::get_or_allocate_unordered_id(std::string_view path) {
  if (auto id = get_id(path)) {
    return *id;
  }
  return insert_new_path(path);
}

std::vector<std::uint32_t> PathToUnorderedId::unordered_id_to_ordered_id() const {
  std::vector<std::uint32_t> result(map_.size(), 0);
  const auto paths = sorted_paths(map_);
  for (std::size_t rank = 0; rank < paths.size(); ++rank) result[paths[rank].second] = static_cast<std::uint32_t>(rank);
  return result;
}

std::vector<std::string> PathToUnorderedId::ordered_id_to_path() const {
  std::vector<std::string> result;
  result.reserve(map_.size());
  for (const auto& [path, id] : sorted_paths(map_)) result.emplace_back(path);
  return result;
}

}  // namespace sarvik
