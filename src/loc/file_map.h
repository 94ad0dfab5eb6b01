// What the table walk reads of a LOC file, kept as places: each table with where its count
// and directory entry lie, and each string entry with where its fields and its text lie.
// The packer matches an edited XML to these entries and places each changed text by them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "loc/layout.h"

namespace loc {

class loc_stream;

// One table as the walk reads it: the codes table first, then one per directory entry.
struct table_place {
  int32_t dir_entry_at = -1;  // its directory entry (-1 for the codes table)
  int32_t base = 0;           // where its count lies; its texts are counted from there
  text_kind kind = text_kind::bytes;
  std::string name;    // the directory entry's name (dir_name), empty for codes
  uint32_t first = 0;  // its first entry in file_map::entries
  uint32_t count = 0;  // how many entries the walk read
  // The first table of the same base and kind, whose entries these are again (a table
  // that two directory entries name): its own index if none comes before it. A table read
  // again shares that table's entries (the same `first`), so each entry is held once.
  uint32_t same_as = 0;
};

// One string entry as the walk reads it.
struct entry_place {
  int32_t at = 0;       // its `strid` field; `stroffset` follows it
  int32_t id = 0;       // `strid`
  int32_t text_at = 0;  // where its text starts: the table's base plus `stroffset`
  uint32_t size = 0;    // the text's characters, as the extractor reads them
};

// Every table and entry, in walk order (each entry once), and the file's size.
struct file_map {
  int64_t file_size = 0;
  std::vector<table_place> tables;
  std::vector<entry_place> entries;
  // For each entry, the fingerprint of its text as the extractor reads it, so that a copy
  // of the file can be checked against it without a copy of the original being kept.
  std::vector<uint64_t> fingerprints;
};

// A 64-bit fingerprint of the n bytes at p, eight bytes a step.
inline uint64_t text_fingerprint(const char* p, size_t n) {
  constexpr uint64_t k = 0x9E3779B97F4A7C15u;
  uint64_t h = n * k;
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  for (; n >= 8; n -= 8, b += 8) {
    uint64_t w = 0;
    for (int i = 7; i >= 0; --i) w = w << 8 | b[i];
    h = (h ^ w) * k;
    h ^= h >> 29;
  }
  uint64_t w = 0;
  for (size_t i = n; i > 0; --i) w = w << 8 | b[i - 1];
  h = (h ^ w) * k;
  return h ^ (h >> 31);
}

// The most entries the walk may hand on, counting those of a table read again: more strings
// than the extractor's tree can hold under its ceiling, so a file that it converts is never
// refused, while one whose directory names a long table a million times is refused at once
// instead of being walked for hours.
constexpr uint64_t max_entries_walked = uint64_t{1} << 26;

// Walks the file as the extractor does (the same stream, the same checks: a file the
// extractor rejects is rejected here) and fills `map`, which it replaces. Requires: `loc`
// positioned just after the magic, over the whole file of `file_size` bytes. Returns true
// with `map` complete, or false when a checkpoint finds the stream failed
// (loc.read_failed() tells a failed read). Throws std::bad_alloc when memory runs out, for
// more than max_entries_walked entries and for a text of more than UINT32_MAX characters,
// each a file whose tree the extractor could not hold either.
[[nodiscard]] bool map_file(loc_stream& loc, int64_t file_size, file_map& map);

// Where each entry's table is: the tables that hold entries of their own, by `first` (a
// table read again holds none of its own; its entries are those of the first table).
class entry_tables {
 public:
  explicit entry_tables(const file_map& map) {
    for (uint32_t t = 0; t < map.tables.size(); ++t)
      if (map.tables[t].same_as == t && map.tables[t].count > 0) own_.push_back(t);
  }
  // The table whose entries hold `entry`. Requires: `entry` < map.entries.size().
  uint32_t of(const file_map& map, uint32_t entry) const {
    const auto it = std::upper_bound(own_.begin(), own_.end(), entry,
                                     [&map](uint32_t e, uint32_t t) { return e < map.tables[t].first; });
    return *(it - 1);
  }
  const std::vector<uint32_t>& own() const { return own_; }

 private:
  std::vector<uint32_t> own_;
};

// The bytes a text's place takes in the file: its characters and what ends it (both bytes of
// each pair of a two-byte text), cut at the end of the file.
int64_t place_size(const file_map& map, text_kind kind, const entry_place& entry);

}  // namespace loc
