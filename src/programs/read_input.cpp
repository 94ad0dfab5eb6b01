/*
 * Loads a file in two layers: read_all sizes the buffer, and read_whole fills it by repeated
 * positioned reads.
 */
#include "programs/read_input.h"

#include <cstdint>

long long read_whole(platform::byte_source& in, char* out, uint64_t size, uint64_t from) {
  uint64_t got = 0;
  while (got < size) {
    const long long n = in.read_at(from + got, out + got, static_cast<size_t>(size - got));
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  return static_cast<long long>(got);
}

outcome read_all(platform::input_file& in, std::vector<char>& bytes) {
  const long long size = in.size();
  if (size < 0) return outcome::cannot_read_input;
  // Checked before the casts below: with a 32-bit size_t, 5 GiB would wrap to 1 GiB.
  if (static_cast<uint64_t>(size) > SIZE_MAX / 2) return outcome::out_of_memory;
  bytes.clear();
  bytes.reserve(static_cast<size_t>(size));
  // Placed before resize, whose zeros are the first write to the reserved memory.
  platform::prefer_huge_pages(bytes.data(), bytes.capacity());
  bytes.resize(static_cast<size_t>(size));
  const long long got = read_whole(in, bytes.data(), bytes.size());
  if (got < 0) return outcome::cannot_read_input;
  // Drops the zeros left when the file shrank after size(): 100 expected, 60 read, 60 kept.
  bytes.resize(static_cast<size_t>(got));
  return outcome::success;
}
