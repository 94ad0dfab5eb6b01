// How changed texts are placed in a copy of a LOC file: in their old place when they fit
// there and nothing else the walk reads lies in it, otherwise added after the end of the
// file with the entry's `stroffset` pointed at them. No change may alter a byte that another
// text or a field of the walk reads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "loc/file_map.h"

namespace loc {

// A text to be changed: an entry (its index in file_map::entries, which holds each entry
// once, also when several directory entries name its table) and its new bytes as
// the table stores them, without what ends it: `size` bytes at `at` in text_changes::bytes.
struct text_change {
  uint32_t entry = 0;
  uint32_t size = 0;
  uint32_t at = 0;
};

// The changes of one packing, their new bytes held one after the other in one string, so
// that hundreds of thousands of them cost no allocation each. A text of at least
// `shared_from` bytes that the changes already hold is not held again: its change names the
// same bytes, so that a long text given to many entries costs its size once.
struct text_changes {
  static constexpr std::size_t shared_from = 1024;

  std::vector<text_change> list;
  std::string bytes;

  // Sets room aside for `entries` changes whose bytes take at most `most` in all, so that
  // the changes never move while they grow: on a 64-bit system the room is only address
  // space until it is written. A 32-bit process, whose address space the files and the tree
  // need, sets none aside and takes room one text at a time (room_for).
  void set_aside(std::size_t entries, uint64_t most) {
    if (sizeof(void*) < 8) return;
    list.reserve(entries);
    bytes.reserve(static_cast<std::size_t>(std::min<uint64_t>(most, UINT32_MAX)));
  }
  // Where no room was set aside, room for the most bytes the next text can take, as `most()`
  // tells (asked only then), taken exactly when what is held lacks it, so that the bytes
  // grow by what a text needs instead of doubling (up to the most a string holds).
  template <class Most>
  void room_for(Most most) {
    if (sizeof(void*) >= 8) return;
    const std::size_t n = most();
    if (bytes.capacity() - bytes.size() < n) bytes.reserve(std::min(bytes.size() + n, bytes.max_size()));
  }

  // Adds the change of `entry` to a copy of `text`, as add_last does. Throws std::bad_alloc
  // once the bytes pass 4 GiB, where `at` ends.
  void add(uint32_t entry, std::string_view text) {
    const std::size_t from = bytes.size();
    bytes.append(text);
    add_last(entry, from);
  }
  // Adds the change of `entry` to the bytes from `from` to the end of `bytes`, written there
  // by the caller; a long text held already is taken off the end again. Throws
  // std::bad_alloc once the bytes pass 4 GiB.
  void add_last(uint32_t entry, std::size_t from);

  std::string_view bytes_of(const text_change& c) const {
    return std::string_view(bytes).substr(c.at, c.size);
  }
  bool empty() const { return list.empty(); }

 private:
  // The long texts held, by their fingerprint: the index of the first change holding each.
  std::unordered_multimap<uint64_t, uint32_t> long_texts_;
};

// What the new file holds after the original's bytes, without a copy of the moved texts:
// each is read out of the changes' bytes where it lies in the tail, and every other byte of
// the tail is zero (what ends each text, the byte that puts a two-byte text at an even
// position, the zero that ends a codes text the original file ended in).
struct file_tail {
  struct text {
    uint32_t at = 0;    // where it starts in the tail
    uint32_t from = 0;  // where its bytes start in text_changes::bytes
    uint32_t size = 0;
  };
  std::vector<text> texts;  // each moved text once, by `at`
  uint64_t size = 0;

  // The n bytes of the tail from `offset` into `out`, the texts' bytes taken from `bytes`
  // (the changes' bytes). `next` is where the search for the first text starts, and where
  // the next call's should: a reader that goes through the tail in order finds each text
  // without a search. Requires: offset + n <= size.
  void copy(std::string_view bytes, uint64_t offset, char* out, std::size_t n, std::size_t& next) const;
  // The whole tail as one string, for a check that holds it so.
  std::string whole(std::string_view bytes) const {
    std::string s(static_cast<std::size_t>(size), '\0');
    std::size_t next = 0;
    copy(bytes, 0, &s[0], s.size(), next);
    return s;
  }
  bool empty() const { return size == 0; }
};

// A change that cannot be made, and the entry (its index in file_map::entries) or the field
// whose bytes it would alter.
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
// `map` describes, and `tail`, what the new file holds after them (which it replaces, and
// whose texts lie in `changes`, which must outlive it):
// writes each text in its old place or adds it at the end, in entry order
// (so the new bytes do not depend on the order of `changes`). A text goes into its old place
// when it fits there with what ends it and no byte that the walk reads for anything else
// lies in that place (another entry's text, also one read by several entries or lying
// inside this one; any entry's fields, a table's count, a directory entry, the header); the
// rest of the place is then zero. Otherwise it is added at the end (identical texts of one
// kind once, a two-byte text at an even position, after a zero if an unchanged codes text
// ran to the end of the file), and the entry's `stroffset` is pointed at it; a change whose
// `stroffset` lies in bytes that the walk reads for anything else is a conflict (reading
// old texts, also those of other changes, counts). Returns false, with `file` unchanged and
// every conflict in `conflicts` (in entry order, a file too large last), if any change
// cannot be made; true with `conflicts` empty otherwise, and at once, with nothing done, if
// `changes` is empty. An entry given twice is taken as first given; one beyond the map is
// left out. The new file is `file` followed by `tail`: neither the original nor a changed
// text is ever copied, and the original never grows in place. Requires: `file` holds map.file_size bytes.
// Throws std::bad_alloc, with `file` unchanged.
[[nodiscard]] bool place_texts(const file_map& map, const text_changes& changes, std::vector<char>& file,
                               file_tail& tail, placement_figures& figures,
                               std::vector<placement_conflict>& conflicts);

// Whether writing every change in its old place would leave `file` as it is: each change's
// bytes, and zeros for the rest of its place, are the bytes already there (an entry beyond
// the map is left out, as place_texts leaves it out). Looks no further than the first change
// that differs, so a packing that changes texts pays for one comparison. Requires: `file`
// holds map.file_size bytes.
[[nodiscard]] bool in_place_changes_nothing(const file_map& map, const text_changes& changes,
                                            const std::vector<char>& file);

}  // namespace loc
