// Reading a PO file (a gettext catalog) as translators' editors and gettext's own tools
// write it: comments, flags, contexts and strings in every layout PO allows (a string
// continued over several lines, blank lines among them, a backslash ending a line inside a
// string, LF or CR LF line ends, a UTF-8 byte-order mark, a domain line), its header for
// the charset. It knows nothing of the LOC format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "report/problems.h"

namespace po {

// One message of the file, its strings decoded (escapes read, pieces joined) in UTF-8. It
// holds where they lie in the file's bytes, so that hundreds of thousands of messages take
// little room beside them.
class entry {
 public:
  // A message of the strings at those places in the bytes from `base` on. Requires: each
  // string lies within 4 GiB of `base`.
  entry(const char* base, std::string_view context, std::string_view id, std::string_view str,
        bool has_context, bool fuzzy, std::size_t line);

  std::string_view context() const { return {base_ + context_at_, context_size_}; }  // msgctxt
  std::string_view id() const { return {base_ + id_at_, id_size_}; }                 // msgid
  std::string_view str() const { return {base_ + str_at_, str_size_}; }              // msgstr
  bool has_context() const { return has_context_; }  // tells an empty msgctxt from none
  bool fuzzy() const { return fuzzy_; }              // a flags comment ("#,") holds "fuzzy"
  std::size_t line() const { return line_; }         // of its first keyword (msgctxt, or msgid), from 1

 private:
  const char* base_;
  uint32_t context_at_, context_size_, id_at_, id_size_, str_at_, str_size_;
  uint32_t line_;
  bool has_context_;
  bool fuzzy_;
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
// Refused, with the problems added (each with its line) for: a file in UTF-16 or UTF-32,
// or with line ends of CR alone (line 1); what is not PO (a line that is no keyword, string
// or comment; a keyword without its string; a string not closed on its line; an escape
// that PO does not know; a message without msgid or msgstr; a second domain after messages
// of another), a message with plural forms (msgid_plural, msgstr[N]), a header whose
// charset is not UTF-8 (ASCII, US-ASCII and CHARSET are taken for a file whose bytes are
// all below 0x80), bytes that are not UTF-8, a zero byte. Out of memory when the entries
// cannot be held. What is not PO, and the encodings and charsets, end the read at their
// line; the other problems are each added, one for a line or a message, and reading goes
// on. `out` is emptied first, its entries' capacity kept; on a refusal its entries are
// incomplete.
read_status read_po(char* data, std::size_t size, catalog& out, report::problem_list& problems);

}  // namespace po
