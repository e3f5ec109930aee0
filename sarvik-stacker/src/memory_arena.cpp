/*
 * Backs each page with a calloc'd 1 MiB buffer and hands out addresses by bumping the used length
 * of the last page. A request that does not fit starts a new page and leaves the old page's tail
 * unused. Pages are freed only when the arena is destroyed.
 */
#include "sarvik/stacker/memory_arena.hpp"

#include <cstdlib>

#include "sarvik/common/panic.hpp"

namespace sarvik::stacker {

void MemoryArena::FreeDeleter::operator()(std::uint8_t* p) const { std::free(p); }

// The page added here means allocate can always call pages_.back().
MemoryArena::MemoryArena() { (void)add_page(0); }

Addr MemoryArena::allocate(std::size_t len) {
  Page& last = pages_.back();
  // For example, 1,048,000 bytes used plus a 1,000-byte request exceeds 1,048,576, so the request
  // starts page 1 at address 1 << 20.
  if (last.len + len <= kPageSize) {
    const Addr addr = make_addr(static_cast<std::uint32_t>(pages_.size() - 1), static_cast<std::uint32_t>(last.len));
    last.len += len;
    return addr;
  }
  return add_page(len);
}

Addr MemoryArena::add_page(std::size_t len) {
  const std::size_t page_id = pages_.size();
  common::check(page_id < kMaxPages, "page_id < 4096");
  common::check(len <= kPageSize, "len <= PAGE_SIZE");
  Page page;
  // calloc: fresh pages come zeroed from the system without a memset.
  page.data.reset(static_cast<std::uint8_t*>(std::calloc(kPageSize, 1)));
  if (!page.data) common::panic("memory allocation of a 1 MiB arena page failed");
  page.len = len;
  pages_.push_back(std::move(page));
  return make_addr(static_cast<std::uint32_t>(page_id), 0);
}

const std::uint8_t* MemoryArena::slice(Addr addr, std::size_t len) const {
  const Page& page = pages_[page_id_of(addr)];
  (void)len;
  return page.data.get() + page_offset_of(addr);
}

std::uint8_t* MemoryArena::slice_mut(Addr addr, std::size_t len) {
  Page& page = pages_[page_id_of(addr)];
  (void)len;
  return page.data.get() + page_offset_of(addr);
}

}  // namespace sarvik::stacker
