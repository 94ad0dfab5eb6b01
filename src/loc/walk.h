// The table walk: follows a LOC file's codes table and its directory of sub-directory
// tables, and turns every string entry into an element of the document.
#pragma once

#include "loc/loc_stream.h"

namespace xml {
class tree_document;
}

namespace loc {

// Reads the magic at the position; true if it is there whole. Requires: `loc` at the start
// of the file.
bool read_magic(loc_stream& loc);

// Requires: `loc` positioned just after the magic, `doc` new.
// Returns true with the tree complete, or false when a checkpoint finds the stream failed:
// the file is truncated or inconsistent, or a read of it failed (loc.read_failed()), and the
// tree is to be discarded.
// Throws std::bad_alloc when memory runs out or the document's pool reaches its ceiling,
// std::length_error for a text longer than the pool could still take.
bool walk_tables(loc_stream& loc, xml::tree_document& doc);

}  // namespace loc
