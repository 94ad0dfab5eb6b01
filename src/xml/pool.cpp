// The pool's allocation functions. Each block carries its size in front of it, so that
// handing the block back returns its bytes to the room left.
#include "xml/pool.h"

#include <cstring>
#include <new>

namespace xml {
namespace {

constexpr std::size_t header = alignof(std::max_align_t);

std::size_t ceiling = max_pool_size;
std::size_t used = 0;

// Never returns null: the pool does not check what it is given.
void* take_block(std::size_t size) {
  if (size > pool_room()) throw std::bad_alloc();
  char* block = static_cast<char*>(::operator new(header + size));
  std::memcpy(block, &size, sizeof size);
  used += size;
  return block + header;
}

void give_back_block(void* memory) {
  char* block = static_cast<char*>(memory) - header;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  used -= size;
  ::operator delete(block);
}

}  // namespace

void limit_pool(rapidxml::xml_document<>& doc) { doc.set_allocator(take_block, give_back_block); }

void set_max_pool_size(std::size_t bytes) { ceiling = bytes; }

std::size_t pool_room() { return used < ceiling ? ceiling - used : 0; }

}  // namespace xml
