// The table walk. It checks no single read: the stream's failed flag is sticky, and the
// walk asks for the position at three checkpoints, before anything is written. Each text is
// measured first and then read straight into the room the pool gives it, so that a long
// text is held once.
#include "loc/walk.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

#include "loc/layout.h"
#include "xml/document.h"

namespace loc {
namespace {

bool checkpoint(const stream_cursor& loc) { return loc.tell() >= 0; }

// Saved positions are kept as 32-bit signed values; -1 from a failed stream stays -1.
int32_t position(const stream_cursor& loc) { return static_cast<int32_t>(static_cast<uint32_t>(loc.tell())); }

// A sub-directory name: the bytes before the first zero byte, all four if none is zero.
std::string_view dir_name(const char (&subdirname)[4]) {
  size_t n = 0;
  while (n < sizeof subdirname && subdirname[n] != 0) ++n;
  return std::string_view(subdirname, n);
}

}  // namespace

bool read_magic(loc_stream& loc) {
  char header[magic_size];
  loc.read_bytes(header, sizeof header);
  return !loc.failed() && std::memcmp(header, magic, sizeof header) == 0;
}

bool walk_tables(loc_stream& loc, xml::tree_document& doc) {
  int32_t subdirs = 0;
  int32_t strcodesbeg = 0;
  int32_t nstrings = 0;
  int32_t strid = 0;
  int32_t stroffset = 0;
  int32_t subdiroffset = 0;
  char subdirname[4] = {0, 0, 0, 0};

  loc.skip(header_gap);
  loc.read_int(subdirs);
  loc.read_int(strcodesbeg);
  int32_t diroffset = position(loc);

  // The entry lists are read through a cursor of their own, which keeps its block while
  // the stream's own cursor reads the texts.
  stream_cursor entries(loc);
  const int32_t codes = add_wrapping(strcodesbeg, codes_base);
  entries.seek(codes);
  entries.read_int(nstrings);
  entries.skip(table_gap);

  const xml::sub_element codes_sub = xml::start_tree(doc);
  if (!checkpoint(loc)) return false;

  for (int32_t i = 0; i < nstrings && !loc.failed(); ++i) {
    entries.read_int(strid);
    entries.read_int(stroffset);
    const int32_t curoffset = position(entries);
    loc.seek(add_wrapping(codes, stroffset));
    const size_t size = loc.text_size(0, doc.text_room());
    char* text = xml::allocate_text(doc, size);
    loc.read_text(text, size, 0);
    xml::append_string(doc, codes_sub, {text, size}, strid);
    entries.seek(curoffset);
  }
  if (!checkpoint(loc)) return false;

  for (int32_t i = 0; i < subdirs; ++i) {
    loc.seek(diroffset);
    loc.read_field(subdirname);
    const xml::sub_element sub = xml::start_sub(doc, dir_name(subdirname));

    loc.skip(dir_gap_after_name);
    loc.read_int(subdiroffset);
    loc.skip(dir_gap_after_offset);
    diroffset = position(loc);

    entries.seek(subdiroffset);
    entries.read_int(nstrings);
    entries.skip(table_gap);
    for (int32_t j = 0; j < nstrings && !loc.failed(); ++j) {
      entries.read_int(strid);
      entries.read_int(stroffset);
      const int32_t curoffset = position(entries);
      loc.seek(add_wrapping(subdiroffset, stroffset));
      const size_t size = loc.wide_text_size(doc.text_room());
      char* text = xml::allocate_text(doc, size);
      loc.read_wide_text(text, size);
      xml::append_string(doc, sub, {text, size}, strid);
      entries.seek(curoffset);
    }
    if (!checkpoint(loc)) return false;
  }
  return true;
}

}  // namespace loc
