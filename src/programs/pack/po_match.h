// Matching a translated PO file to a LOC file's map by key: each message that names an
// entry, is confirmed (not fuzzy), is translated, and whose source is the entry's text as
// the PO writer shows it, becomes that entry's change (an empty text's message, made by
// hand, has an empty source); every other message is counted, and the first of those whose
// source changed or whose key names no entry are kept with their lines, so that the console
// can say what to update. A text that a PO file cannot carry (U+0004, UTF-16 units that
// make no character, a control picture) takes no translation: its source cannot show it
// exactly, so a message made for another text could look the same.
#pragma once

#include <cstdint>
#include <vector>

#include "loc/file_map.h"
#include "po/po_reader.h"
#include "programs/pack/pack_match.h"
#include "report/problems.h"

// What came of a PO file's messages.
struct po_figures_in {
  uint64_t applied = 0;                  // taken (a translation equal to its source changes nothing)
  uint64_t fuzzy = 0;                    // not applied: not confirmed by the translator
  uint64_t untranslated = 0;             // not applied: an empty msgstr
  uint64_t source_changed = 0;           // not applied: the entry's text is no longer the msgid,
                                         // or is one a PO file cannot carry
  uint64_t no_such_key = 0;              // not applied: no entry has the key (or the message has none)
  report::problem_list changed_sources;  // the first of them, each with its line
  report::problem_list unknown_keys;
};

// Matches `po` to `map`, the map of the LOC file whose bytes are `file`. True with `out` and
// `figures` filled; false with every problem in `problems`: two messages with one key, a
// translation that cannot be stored in its entry's text; or, alone, messages none of which
// has a key. A key is shown on the console cut short after 64 characters. Throws
// std::bad_alloc.
bool match_po(const std::vector<char>& file, const loc::file_map& map, const po::catalog& po,
              report::problem_list& problems, text_match& out, po_figures_in& figures);
