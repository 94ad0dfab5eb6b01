// The memory ceiling of the document pools and the blocks taken under it, apart from any
// XML library: the pugixml reader of the packer takes its blocks here, and xml/pool.h puts
// a RapidXml document's pool under the same ceiling.
#pragma once

#include <cstddef>

namespace xml {

// 2 GiB: about all a 32-bit process can ever give the tree, so every build of the tool
// stops at the same point.
constexpr std::size_t max_pool_size = std::size_t{2} << 30;

// The ceiling for all limited pools of the process together (one per conversion, and
// conversions run one at a time); max_pool_size unless set otherwise.
void set_max_pool_size(std::size_t bytes);

// How many bytes the limited pools may still take: also the most that a text read for
// the tree may hold, since it is stored in the pool whole.
std::size_t pool_room();

// How many bytes the limited pools hold from the system now, the memory around their blocks
// included; 0 once every limited document is cleared.
std::size_t pool_held();

// A block of `size` bytes taken as a limited pool takes its blocks (under the same ceiling,
// on Linux from the same huge-page regions), for the tree of another library: the parsed
// XML that the packer reads. Null when the ceiling is reached or memory runs out. Every
// such block goes back through give_back_pool_block.
void* take_pool_block(std::size_t size) noexcept;
void give_back_pool_block(void* block) noexcept;

// Counts `bytes` that are held elsewhere but go with the blocks (the file that a parsed
// tree points into) against the ceiling, as a block of that size would be, until
// give_back_pool_room: false, with nothing counted, when they would pass it.
bool take_pool_room(std::size_t bytes) noexcept;
void give_back_pool_room(std::size_t bytes) noexcept;

// Hands back to the system the memory that the limited pools hold beyond their blocks and
// the pages those blocks lie in, so that what is allocated once the tree is complete (the
// writer's buffer) has all the address space the tree does not use. A block taken later
// still comes from the pools as before.
void trim_pool();

}  // namespace xml
