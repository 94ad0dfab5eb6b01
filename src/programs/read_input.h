// Reading an input file whole into memory, as the packer and the PO writer hold theirs.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "programs/outcome.h"

// Reads `size` bytes of `in` from `from` (its start unless given) into `out`, in as many
// reads as the source takes to give them (a file system may give fewer bytes than asked
// before the end); gives how many there were (fewer if the file ended sooner), or -1 if a
// read failed.
long long read_whole(platform::byte_source& in, char* out, uint64_t size, uint64_t from = 0);

// Reads all of `in` into `bytes` (which it replaces): success, cannot_read_input, or
// out_of_memory for a file that cannot be held. Throws std::bad_alloc.
outcome read_all(platform::input_file& in, std::vector<char>& bytes);
