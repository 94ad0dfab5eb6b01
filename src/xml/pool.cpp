// The pool's allocation functions. Each block carries its size in front of it, so that
// handing the block back returns its bytes to the room left; the ceiling counts exactly
// those sizes, however the block's memory is obtained.
//
// On Linux the blocks are carved one after another from regions of 32 MiB, mapped on 2 MiB
// boundaries and marked for transparent huge pages: where the system grants them, the tree
// of a large file costs a few hundred page faults instead of one for every 4 KiB. Pages of a
// region that no block has reached are never touched, so they take no memory. A block
// larger than a region (one long text) gets a mapping of its own, and so does any block
// when no region can be mapped (under an address-space limit, say), so that a run fails
// only when the block's own bytes cannot be had. Nothing is unmapped block by block: once
// the last block is handed back, when the document is cleared, every mapping goes at once.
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
constexpr std::size_t region_alignment = region_size < huge_page ? region_size : huge_page;

// The start of every mapping, linking it to the one mapped before it.
struct mapping {
  mapping* previous;
  std::size_t length;
};
static_assert(sizeof(mapping) <= header, "a mapping's record keeps the blocks after it aligned");

mapping* last_mapping = nullptr;
char* free_begin = nullptr;  // the part of the newest region that no block holds yet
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

// A region on a huge-page boundary, or null if none can be mapped: a huge page more than a
// region is mapped, and what lies outside the boundaries is unmapped again.
char* map_region() {
  const std::size_t length = region_size + region_alignment;
  char* raw = map(length);
  if (!raw) return nullptr;
  const auto at = reinterpret_cast<std::uintptr_t>(raw);
  char* start = raw + (round_up(at, region_alignment) - at);
  char* end = start + region_size;
  if (start > raw) munmap(raw, static_cast<std::size_t>(start - raw));
  if (raw + length > end) munmap(end, static_cast<std::size_t>(raw + length - end));
  if (region_size >= huge_page) madvise(start, region_size, MADV_HUGEPAGE);
  return start;
}

// Room for `need` bytes: from the newest region, from a new one, or from a mapping of just
// that size. Never returns null.
char* carve(std::size_t need) {
  if (static_cast<std::size_t>(free_end - free_begin) < need) {
    char* region = need <= region_size - header ? map_region() : nullptr;
    if (region) {
      free_begin = keep_mapping(region, region_size);
      free_end = region + region_size;
      poison(free_begin, region_size - header);
    } else {
      static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
      const std::size_t length = round_up(header + need, page);
      char* own = map(length);
      if (!own) throw std::bad_alloc();
      if (length >= huge_page) madvise(own, length, MADV_HUGEPAGE);
      return keep_mapping(own, length);
    }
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
  free_begin = free_end = nullptr;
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

void set_max_pool_size(std::size_t bytes) { ceiling = bytes; }

std::size_t pool_room() { return used < ceiling ? ceiling - used : 0; }

std::size_t pool_held() { return held; }

}  // namespace xml
