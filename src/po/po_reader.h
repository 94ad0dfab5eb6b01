// Reading a PO file (a gettext catalog) as translators' editors and gettext's own tools
// write it: comments, flags, contexts and strings in every layout PO allows (a string
// continued over several lines, LF or CR LF line ends, a UTF-8 byte-order mark), its header
// for the charset. It knows nothing of the LOC format.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "report/problems.h"

namespace po {

// One message of the file, its strings decoded (escapes read, pieces joined) in UTF-8.
struct entry {
  std::string_view context;   // msgctxt; has_context tells an empty one from none
  std::string_view id;        // msgid
  std::string_view str;       // msgstr
  bool has_context = false;
  bool fuzzy = false;         // the flags comment ("#,") holds "fuzzy"
  std::size_t line = 0;       // of its first keyword (msgctxt, or msgid), counted from 1
};

// The messages of a file in file order, without its header (the first message whose msgid
// is empty and that has no context) and without obsolete messages ("#~"), which are kept
// only as comments.
struct catalog {
  std::vector<entry> entries;
  bool has_header = false;
};

enum class read_status { ok, refused, out_of_memory };

// Reads the whole file, `size` bytes at `data`, decoding its strings in place: the bytes at
// `data` are written over, and the entries' strings point into them (valid while they live).
// Refused, with the problems added (each with its line) for: what is not PO (a line that is
// no keyword, string or comment; a keyword without its string; a string not closed on its
// line; an escape that PO does not know; a message without msgid or msgstr), a message
// with plural forms (msgid_plural, msgstr[N]), a header whose charset is not UTF-8, bytes
// that are not UTF-8, a zero byte. Out of memory when the entries cannot be held.
// What is not PO, and a charset other than UTF-8, end the read at their line; the other
// problems are each added, one for a line or a message, and reading goes on. `out` is
// emptied first, its entries' capacity kept; on a refusal its entries are incomplete.
read_status read_po(char* data, std::size_t size, catalog& out, report::problem_list& problems);

}  // namespace po
