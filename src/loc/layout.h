// The byte layout of a LOC file: the magic, the header fields, the directory entries and
// the string tables. Every integer is 32-bit signed little-endian; every position is a
// byte offset from the start of the file.
#pragma once

#include <cstdint>

namespace loc {

// The file starts with "OLTX" and a byte of value 1.
constexpr char magic[] = {'O', 'L', 'T', 'X', 1};
constexpr int32_t magic_size = 5;

// Header: bytes 5 to 19 are not interpreted; `subdirs` is at 20, `strcodesbeg` at 24,
// and the directory table follows at 28.
constexpr int32_t header_gap = 15;
constexpr int32_t subdirs_offset = 20;
constexpr int32_t directory_offset = 28;
// `strcodesbeg` counts from this offset: the codes table starts at strcodesbeg + 16.
constexpr int32_t codes_base = 16;

// Directory entry, 24 bytes: a 4-byte name, 12 bytes not interpreted, the absolute
// position of the entry's sub-directory table, 4 bytes not interpreted.
constexpr int32_t dir_name_size = 4;
constexpr int32_t dir_gap_after_name = 12;
constexpr int32_t dir_gap_after_offset = 4;
constexpr int32_t dir_entry_size = 24;

// String table: `nstrings`, 4 bytes not interpreted, then 8-byte entries (`strid`,
// `stroffset`). A text starts at the table's base plus `stroffset`.
constexpr int32_t table_gap = 4;
constexpr int32_t table_header_size = 8;
constexpr int32_t string_entry_size = 8;

// How the texts of a table are stored: those of the codes table as 8-bit bytes up to a
// zero byte; those of a sub-directory table two bytes a character, of which the first is
// kept and the second skipped, up to a pair whose first byte is zero.
enum class text_kind { bytes, pairs };

// The bytes one character of a text of `kind` takes, which is also the width of the zero
// that ends it: one in a codes text, a pair in a sub-directory text. The byte of each pair
// that the walk reads and the extractor shows is its first, so the shown bytes of a text
// lie this far apart.
constexpr int32_t char_size(text_kind kind) { return kind == text_kind::bytes ? 1 : 2; }

// A 32-bit signed sum that wraps on overflow, as positions formed from file fields do.
// A negative result is an invalid position: the seek to it fails.
constexpr int32_t add_wrapping(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace loc
