// The two small interfaces that the input stream and the XML writer meet the outside world
// at: where the bytes of a LOC file come from, and where the XML text goes. Files implement
// them in the platform layer; the tests implement them over memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class byte_source {
 public:
  virtual ~byte_source() = default;
  // Reads up to n bytes at `offset` into buf. Returns how many were read, fewer than n only
  // at the end of the input and 0 at or beyond it; -1 when the system reports a failure.
  virtual long long read_at(uint64_t offset, char* buf, size_t n) = 0;
};

class byte_sink {
 public:
  virtual ~byte_sink() = default;
  // Stores all n bytes; false if they could not be stored.
  virtual bool write(const char* data, size_t n) = 0;
};

}  // namespace platform
