// The table walk: follows a LOC file's codes table and its directory of sub-directory
// tables and hands each table and each string entry, in file order, to a consumer: the
// extractor's consumer turns them into the document's tree, the packer's into a map of
// where each field and text lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "loc/layout.h"
#include "loc/loc_stream.h"

namespace loc {

// Reads the magic at the position; true if it is there whole. Requires: `loc` at the start
// of the file.
[[nodiscard]] bool read_magic(loc_stream& loc);

// One string entry of a table, as the walk hands it on. The positions are those the walk
// read from or computed; on a failed stream they mean nothing (the walk is then rejected).
struct string_entry {
  int32_t id;       // `strid`
  text_kind kind;   // how its text is stored, its table's kind
  int32_t at;       // where the entry lies: its `strid` field, `stroffset` after it
  int32_t text_at;  // where its text starts: the table's base plus `stroffset`, wrapping
};

// The first step of reading a text of `kind`: its size, as text_size or wide_text_size
// gives it.
inline size_t text_size(stream_cursor& loc, text_kind kind, size_t max_size) {
  return kind == text_kind::bytes ? loc.text_size(0, max_size) : loc.wide_text_size(max_size);
}

// The second step: stores the text of `kind` that text_size measured, as read_text or
// read_wide_text does.
inline void read_text(stream_cursor& loc, text_kind kind, char* text, size_t size) {
  if (kind == text_kind::bytes) {
    loc.read_text(text, size, 0);
  } else {
    loc.read_wide_text(text, size);
  }
}

namespace walk_detail {

// A checkpoint passes while the stream has not failed.
inline bool checkpoint(const stream_cursor& loc) { return loc.tell() >= 0; }

// Saved positions are kept as 32-bit signed values; -1 from a failed stream stays -1.
inline int32_t position(const stream_cursor& loc) {
  return static_cast<int32_t>(static_cast<uint32_t>(loc.tell()));
}

// A sub-directory name: the bytes before the first zero byte, all four if none is zero.
inline std::string_view dir_name(const char (&subdirname)[dir_name_size]) {
  size_t n = 0;
  while (n < sizeof subdirname && subdirname[n] != 0) ++n;
  return std::string_view(subdirname, n);
}

// A table's header at `base`, read through `entries`: its entry count, with the cursor left
// at its first entry.
inline int32_t table_count(stream_cursor& entries, int32_t base) {
  int32_t nstrings = 0;
  entries.seek(base);
  entries.read_int(nstrings);
  entries.skip(table_gap);
  return nstrings;
}

// The `nstrings` entries of the table at `base`, read through `entries`, each handed to
// `to` with the stream's own cursor at its text. The loop stops once the stream has
// failed, so that a stale or half-read count cannot drive it through billions of entries.
template <text_kind kind, class Consumer>
void walk_entries(loc_stream& loc, stream_cursor& entries, int32_t base, int32_t nstrings, Consumer& to) {
  int32_t strid = 0;
  int32_t stroffset = 0;
  for (int32_t left = nstrings; left > 0 && !loc.failed(); --left) {
    const int32_t at = position(entries);
    entries.read_int(strid);
    entries.read_int(stroffset);
    const int32_t curoffset = position(entries);
    const int32_t text_at = add_wrapping(base, stroffset);
    loc.seek(text_at);
    to.string(loc, string_entry{strid, kind, at, text_at});
    entries.seek(curoffset);
  }
}

}  // namespace walk_detail

// The walk. It checks no single read: the stream's failed flag is sticky, and the walk asks
// for the position at three checkpoints, before anything is written. It calls, in file
// order:
//   to.codes_table(base)       for the codes table, first, with where its count lies;
//   to.sub_directory(name, dir_entry_at, base)
//                              for each directory entry, with its name (dir_name), where
//                              the entry lies and where its table's count lies;
//   to.string(loc, entry)      for each string entry of the table named last, with the
//                              stream's own cursor `loc` at the entry's text, which the
//                              consumer reads there (text_size, read_text) or leaves.
// The entry lists are read through a second cursor, so the consumer may move `loc` freely.
// Requires: `loc` positioned just after the magic.
// Returns true with every table walked, or false when a checkpoint finds the stream failed;
// whatever `to` throws passes through.
template <class Consumer>
[[nodiscard]] bool walk(loc_stream& loc, Consumer& to) {
  using walk_detail::checkpoint;
  using walk_detail::position;
  int32_t subdirs = 0;
  int32_t strcodesbeg = 0;
  int32_t subdiroffset = 0;
  char subdirname[dir_name_size] = {0, 0, 0, 0};

  loc.skip(header_gap);
  loc.read_int(subdirs);
  loc.read_int(strcodesbeg);
  int32_t diroffset = position(loc);

  // The entry lists are read through a cursor of their own, which keeps its block while
  // the stream's own cursor reads the texts.
  stream_cursor entries(loc);
  const int32_t codes = add_wrapping(strcodesbeg, codes_base);
  const int32_t ncodes = walk_detail::table_count(entries, codes);
  to.codes_table(codes);
  if (!checkpoint(loc)) return false;
  walk_detail::walk_entries<text_kind::bytes>(loc, entries, codes, ncodes, to);
  if (!checkpoint(loc)) return false;

  for (int32_t i = 0; i < subdirs; ++i) {
    const int32_t dir_entry_at = diroffset;
    loc.seek(diroffset);
    loc.read_field(subdirname);
    loc.skip(dir_gap_after_name);
    loc.read_int(subdiroffset);
    loc.skip(dir_gap_after_offset);
    diroffset = position(loc);
    to.sub_directory(walk_detail::dir_name(subdirname), dir_entry_at, subdiroffset);
    const int32_t nstrings = walk_detail::table_count(entries, subdiroffset);
    walk_detail::walk_entries<text_kind::pairs>(loc, entries, subdiroffset, nstrings, to);
    if (!checkpoint(loc)) return false;
  }
  return true;
}

}  // namespace loc
