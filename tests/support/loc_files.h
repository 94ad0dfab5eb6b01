// Small LOC files for the tests: the file with every kind of entry with the XML it gives, a small valid
// file to derive variants from, and the table of malformed files that must be rejected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace loc_test {

// The 188-byte file that exercises every step of the table walk, and its 290 bytes of XML.
std::string every_kind_of_entry();
extern const std::string every_kind_of_entry_xml;

// Codes (1,"A") and (2,"B"); sub-directory "EN" with (3,"C"). Its fields lie at:
//   20 subdirs, 24 strcodesbeg, 28 entry name, 44 subdiroffset,
//   52 codes nstrings, 60/64 and 68/72 codes entries, 76 "A", 78 "B",
//   80 sub nstrings, 88/92 sub entry, 96 the pairs C 0, 0 0; 100 bytes in all.
std::string base_loc();
// base_loc() with the integer at `offset` replaced by v.
std::string base_with(size_t offset, int32_t v);
// Codes only: (1,"A"), (2,"Tail"), with one text ending the file without a zero byte: that
// of the last entry, or that of the first.
std::string codes_text_to_end(bool last_entry_at_end);

// n strings in the codes table and n in the sub-directory BIG, each needing an entity
// reference: with n in the thousands, a file of several of the input stream's blocks whose
// XML crosses the writer's block boundaries in many places.
std::string many_strings_loc(int n);

// Codes (1,"A"), and one sub-directory table of (3,"Ca") (4,"Db") that `names` directory
// entries, "T1" "T2" ..., all name: the XML shows its two strings once under each name.
std::string one_table_named(int names);

// Files that ask for far more tree than their size: a codes table of `entries` entries
// that all name one text of `text_size` bytes (entries * text_size bytes of tree); and
// `dirs` directory entries that all name one table of `entries` entries, each naming one
// two-byte text of `text_size` characters (dirs * entries * text_size bytes).
std::string one_text_many_times(int entries, size_t text_size);
std::string one_table_everywhere(int dirs, int entries, size_t text_size);

// A file that is no whole LOC file: a wrong magic, a cut anywhere before the last byte
// the walk reads, a count or position pointing outside the file, a position sum that
// wraps negative.
struct malformed_file {
  const char* name;
  std::string bytes;
};
const std::vector<malformed_file>& malformed_files();
inline void PrintTo(const malformed_file& f, std::ostream* os) { *os << f.name; }

}  // namespace loc_test
