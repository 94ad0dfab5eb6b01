// How changed texts are placed in a copy of a LOC file: in their old place when they fit
// there and nothing else the walk reads lies in it, otherwise added after the end of the
// file with the entry's `stroffset` pointed at them. No change may alter a byte that another
// text or a field of the walk reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "loc/file_map.h"

namespace loc {

// A text to be changed: an entry (its first appearance in file_map::entries) and its new
// bytes as encode_text gives them, without what ends it.
struct text_change {
  uint32_t entry = 0;
  std::string bytes;
};

// A change that cannot be made, and the entry (an appearance in file_map::entries) or the
// field whose bytes it would alter.
struct placement_conflict {
  uint32_t entry = 0;  // the change's entry
  enum class what {
    entry_text,       // the text of `other`
    entry_fields,     // the fields of `other`
    table_count,      // the count of table `other`
    directory_entry,  // the directory entry of table `other`
    file_header,      // the file header
    file_too_large,   // the file would grow past what a 32-bit position can reach
  } kind = what::file_too_large;
  uint32_t other = 0;
};

struct placement_figures {
  std::size_t changed = 0;      // entries changed
  std::size_t in_place = 0;     // written in their old place
  std::size_t moved = 0;        // added after the end of the file
  std::size_t bytes_added = 0;  // the file's growth
};

// Applies `changes` (each entry once, in any order) to `file`, the bytes of the file that
// `map` describes: writes each text in its old place or adds it at the end. Returns false,
// with `file` unchanged and the conflicts in `conflicts`, if any change cannot be made.
// Throws std::bad_alloc.
bool place_texts(const file_map& map, const std::vector<text_change>& changes, std::vector<char>& file,
                 placement_figures& figures, std::vector<placement_conflict>& conflicts);

}  // namespace loc
