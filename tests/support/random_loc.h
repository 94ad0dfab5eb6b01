// Random valid LOC files for the round-trip properties: tables and texts anywhere in the
// file, texts that several entries share, texts that start inside other texts, tables that
// two directory entries name, negative ids, empty and long texts. Each file comes with what
// its walk reads, worked out here and not by the tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace loc_test {

// One string entry of the file as the walk meets it.
struct random_entry {
  size_t at;          // its `strid` field; `stroffset` follows it
  size_t text_at;     // its text
  size_t place_size;  // the bytes its text takes: its bytes (pairs) and what ends it
  bool pairs;         // a sub-directory text
  size_t key;         // the same for each appearance of one entry (a table named twice)
};

struct random_file {
  std::string bytes;
  std::vector<random_entry> entries;  // in walk order
};

// The file made from `seed`; the same seed gives the same file on every platform.
random_file make_random_loc(uint32_t seed);

}  // namespace loc_test
