// The magic check at the start of a LOC file.
#include "loc/walk.h"

#include <cstring>

namespace loc {

bool read_magic(loc_stream& loc) {
  char header[magic_size];
  loc.read_bytes(header, sizeof header);
  return !loc.failed() && std::memcmp(header, magic, sizeof header) == 0;
}

}  // namespace loc
