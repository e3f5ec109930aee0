#include "sarvik/postings/path_to_unordered_id.hpp"

namespace sarvik {

std::optional<std::uint32_t> PathToUnorderedId::get_id(std::string_view path) const {
  auto it = map_.find(path);
  if (it == map_.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::uint32_t PathToUnorderedId::insert_new_path(std::string_view path) {
  const auto id = static_cast<std::uint32_t>(map_.size());
  map_.emplace(std::string(path), id);
  return id;
}

std::uint32_t PathToUnorderedId::get_or_allocate_unordered_id(std::string_view path) {
  if (auto id = get_id(path)) {
    return *id;
  }
  return insert_new_path(path);
}

}  // namespace sarvik
