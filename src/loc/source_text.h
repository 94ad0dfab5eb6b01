// A text as a PO message shows it, whole and in UTF-8: a codes text's bytes as Windows-1252
// characters; a sub-directory text's UTF-16 units (both bytes of each pair, of which the
// extractor's XML shows only the first), with a unit that makes no character (a surrogate
// without its other half) shown as U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "charset/control_pictures.h"
#include "loc/file_map.h"
#include "loc/layout.h"

namespace loc {

struct shown_text {
  std::string_view text;  // in the buffer given, until it is given again
  bool replaced = false;  // a unit that is no character was shown as U+FFFD
  bool picture = false;   // holds U+2407, U+2408, U+240B or U+240C (a two-byte text only)
};

// Why a text has no message in a PO file: none (it has one); empty (a message cannot have
// an empty source); U+0004, which gettext joins a context to its source with; UTF-16 units
// that make no character, which UTF-8 cannot carry exactly; a control picture, which would
// read back as its control byte.
enum class no_message { none, empty, eot, broken_units, picture };

// Why the text of `entry` has no message, given `shown`, its text as show_text gave it.
no_message why_no_message(const char* file, std::size_t size, text_kind kind, const entry_place& entry,
                          const shown_text& shown);

// The text of `entry` in the `size` bytes of `file`, a table of `kind`, written into
// `buffer`, which only grows, so that showing many texts allocates only for the longest. A
// two-byte text's last pair cut by the end of the file has a zero second byte.
shown_text show_text(const char* file, std::size_t size, text_kind kind, const entry_place& entry,
                     std::string& buffer);

// Whether the two-byte text of `entry` has a unit that may leave it without a message
// though it is neither empty nor holds U+0004: a surrogate (D800 to DFFF) or a unit of the
// control pictures' row (U+2400 to U+24FF). Cheaper than showing the text, which tells;
// false for a codes text, whose every byte is a character.
bool may_lack_message(const char* file, std::size_t size, text_kind kind, const entry_place& entry);

// Whether the text of `entry` holds U+0004, which a PO file cannot carry.
bool holds_eot(const char* file, std::size_t size, text_kind kind, const entry_place& entry);

}  // namespace loc
