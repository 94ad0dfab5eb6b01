// A text as a PO message shows it, whole and in UTF-8: a codes text's bytes as Windows-1252
// characters; a sub-directory text's UTF-16 units (both bytes of each pair, of which the
// extractor's XML shows only the first), with a unit that makes no character (a surrogate
// without its other half) shown as U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "loc/file_map.h"
#include "loc/layout.h"

namespace loc {

struct shown_text {
  std::string_view text;  // in the buffer given, until it is given again
  bool replaced = false;  // a unit that is no character was shown as U+FFFD
};

// The text of `entry` in the `size` bytes of `file`, a table of `kind`, written into
// `buffer`, which only grows, so that showing many texts allocates only for the longest. A
// two-byte text's last pair cut by the end of the file has a zero second byte.
shown_text show_text(const char* file, std::size_t size, text_kind kind, const entry_place& entry,
                     std::string& buffer);

// Whether the text of `entry` holds U+0004, which a PO file cannot carry.
bool holds_eot(const char* file, std::size_t size, text_kind kind, const entry_place& entry);

}  // namespace loc
