/*
 * Directory::open_read wraps the handle from get_file_handle in a FileSlice and passes its error
 * on unchanged.
 */
#include "sarvik/directory/directory.hpp"

namespace sarvik {

std::expected<common::FileSlice, OpenReadError> Directory::open_read(const std::filesystem::path& path) const {
  auto handle = get_file_handle(path);
  if (!handle) return std::unexpected(std::move(handle.error()));
  return common::FileSlice(std::move(*handle));
}

}  // namespace sarvik
