// The pool's allocation functions. Each block carries its size in front of it, so that
// handing the block back returns its bytes to the room left; the ceiling counts exactly
// those sizes, however the block's memory is obtained.
//
// On Linux the blocks are carved one after another from regions of 32 MiB, mapped on 2 MiB
// boundaries and marked for transparent huge pages: where the system grants them, the tree
// of a large file costs a few hundred page faults instead of one for every 4 KiB. Pages of a
// region that no block has reached are never touched, so they take no memory. A block
// larger than a region (one long text) gets a mapping of its own. Where a region cannot be
// mapped (under an address-space limit, say), smaller ones are tried, down to one of just
// the block's size, so that a run fails only when the block's own bytes cannot be had. A
// region that blocks are no longer carved from gives its pages that no block has reached
// back to the system, and so does the newest one when a mapping cannot be had: the address
// space held stays that of the blocks, plus the unused part of one region at most.
// Nothing is unmapped block by block: once the last block is handed back, when the
// document is cleared, every mapping goes at once.
//
// Elsewhere every block is an allocation of its own.
#include "xml/pool.h"

#include <cstdint>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#define VESK_POOL_REGIONS 1
#endif

// Under AddressSanitizer the bytes of a region that no block holds are poisoned, so that a
// write past a block is caught as it would be past an allocation of its own, and regions
// are small, so that the fuzzer's trees pass from one region to the next.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_POOL_POISON 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define VESK_POOL_POISON 1
#endif
#if VESK_POOL_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace xml {
namespace {

constexpr std::size_t header = alignof(std::max_align_t);

std::size_t ceiling = max_pool_size;
std::size_t used = 0;
std::size_t held = 0;

void store_size(char* block, std::size_t size) { std::memcpy(block, &size, sizeof size); }

std::size_t stored_size(const char* block) {
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  return size;
}

#if VESK_POOL_REGIONS

constexpr std::size_t huge_page = std::size_t{2} << 20;
#if VESK_POOL_POISON
constexpr std::size_t region_size = std::size_t{256} << 10;
#else
constexpr std::size_t region_size = std::size_t{32} << 20;
#endif

// The start of every mapping, linking it to the one mapped before it.
struct mapping {
  mapping* previous;
  std::size_t length;
};
static_assert(sizeof(mapping) <= header, "a mapping's record keeps the blocks after it aligned");

mapping* last_mapping = nullptr;
char* region_start = nullptr;  // the newest region, from which blocks are carved
char* free_begin = nullptr;    // the part of it that no block holds yet
char* free_end = nullptr;
std::size_t live_blocks = 0;

void poison(void* p, std::size_t n) {
#if VESK_POOL_POISON
  ASAN_POISON_MEMORY_REGION(p, n);
#else
  static_cast<void>(p);
  static_cast<void>(n);
#endif
}

void unpoison(void* p, std::size_t n) {
#if VESK_POOL_POISON
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  static_cast<void>(p);
  static_cast<void>(n);
#endif
}

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

std::size_t page_size() {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

char* map(std::size_t length) {
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
}

char* keep_mapping(char* start, std::size_t length) {
  mapping record{last_mapping, length};
  std::memcpy(start, &record, sizeof record);
  last_mapping = reinterpret_cast<mapping*>(start);
  held += length;
  return start + header;
}

// A region of `length` bytes (a multiple of the page size), or null if it cannot be mapped.
// One of a huge page or more lies on a huge-page boundary and is marked for huge pages: a
// huge page more is mapped, and what lies outside the boundaries is unmapped again; where
// that much cannot be mapped, the region is mapped where it falls.
char* map_region(std::size_t length) {
  if (length < huge_page) return map(length);
  char* raw = map(length + huge_page);
  if (!raw) return map(length);  // near an address-space limit: the region without huge pages
  const auto at = reinterpret_cast<std::uintptr_t>(raw);
  char* start = raw + (round_up(at, huge_page) - at);
  char* end = start + length;
  if (start > raw) munmap(raw, static_cast<std::size_t>(start - raw));
  if (raw + length + huge_page > end) munmap(end, static_cast<std::size_t>(raw + length + huge_page - end));
  madvise(start, length, MADV_HUGEPAGE);
  return start;
}

// Unmaps the pages of the newest region that no block has reached, and shortens its record
// to what stays mapped, so that the mapping can never reach into what the system maps there
// later.
void release_unused() {
  if (!region_start) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(free_begin);
  char* keep_end = free_begin + (round_up(begin, page_size()) - begin);
  if (keep_end < free_end) {
    const auto unused = static_cast<std::size_t>(free_end - keep_end);
    unpoison(keep_end, unused);
    munmap(keep_end, unused);
    mapping record{};
    std::memcpy(&record, region_start, sizeof record);
    record.length -= unused;
    std::memcpy(region_start, &record, sizeof record);
    held -= unused;
    free_end = keep_end;
  }
}

// A mapping of `length` bytes from map_region; where none can be had, the newest region's
// unused pages are given back first and it is tried once more.
char* map_or_release(std::size_t length) {
  if (char* p = map_region(length)) return p;
  release_unused();
  return map_region(length);
}

// Room for `need` bytes: from the newest region, or from a new one. Where a full region
// cannot be mapped, regions of half the size are tried, down to one that just holds the
// block, so that the address space left is used about as closely as by allocations of
// their own. Never returns null.
char* carve(std::size_t need) {
  if (static_cast<std::size_t>(free_end - free_begin) < need) {
    const std::size_t page = page_size();
    const std::size_t least = round_up(header + need, page);
    if (least > region_size) {  // one long text: a mapping of its own, the region kept
      char* own = map_or_release(least);
      if (!own) throw std::bad_alloc();
      return keep_mapping(own, least);
    }
    release_unused();  // no block is carved from that region any more
    std::size_t length = region_size;
    char* region = map_region(length);
    while (!region && length > least) {
      length = length / 2 > least ? round_up(length / 2, page) : least;
      region = map_region(length);
    }
    if (!region) throw std::bad_alloc();
    region_start = region;
    free_begin = keep_mapping(region, length);
    free_end = region + length;
    poison(free_begin, length - header);
  }
  char* room = free_begin;
  free_begin += need;
  unpoison(room, need);
  return room;
}

void unmap_all() {
  while (last_mapping) {
    mapping record{};
    std::memcpy(&record, last_mapping, sizeof record);
    unpoison(last_mapping, record.length);
    munmap(last_mapping, record.length);
    last_mapping = record.previous;
  }
  region_start = free_begin = free_end = nullptr;
  held = 0;
}

// Never returns null: the pool does not check what it is given.
void* take_block(std::size_t size) {
  if (size > pool_room()) throw std::bad_alloc();
  char* block = carve(header + round_up(size, header));
  store_size(block, size);
  used += size;
  ++live_blocks;
  return block + header;
}

void give_back_block(void* memory) {
  used -= stored_size(static_cast<char*>(memory) - header);
  if (--live_blocks == 0) unmap_all();
}

#else

void* take_block(std::size_t size) {
  if (size > pool_room()) throw std::bad_alloc();
  char* block = static_cast<char*>(::operator new(header + size));
  store_size(block, size);
  used += size;
  held += header + size;
  return block + header;
}

void give_back_block(void* memory) {
  char* block = static_cast<char*>(memory) - header;
  const std::size_t size = stored_size(block);
  used -= size;
  held -= header + size;
  ::operator delete(block);
}

#endif

}  // namespace

void limit_pool(rapidxml::xml_document<>& doc) { doc.set_allocator(take_block, give_back_block); }

void* take_pool_block(std::size_t size) noexcept {
  try {
    return take_block(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void give_back_pool_block(void* block) noexcept {
  if (block) give_back_block(block);
}

bool take_pool_room(std::size_t bytes) noexcept {
  if (bytes > pool_room()) return false;
  used += bytes;
  return true;
}

void give_back_pool_room(std::size_t bytes) noexcept { used -= bytes; }

void set_max_pool_size(std::size_t bytes) { ceiling = bytes; }

std::size_t pool_room() { return used < ceiling ? ceiling - used : 0; }

std::size_t pool_held() { return held; }

void trim_pool() {
#if VESK_POOL_REGIONS
  release_unused();
#endif
}

}  // namespace xml
