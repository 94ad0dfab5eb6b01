// The extractor's consumer of the table walk: the document's tree of a LOC file.
#pragma once

#include "loc/loc_stream.h"

namespace xml {
class tree_document;
}

// Walks the tables into `doc`. Requires: `loc` positioned just after the magic, `doc` new.
// Returns true with the tree complete, or false when a checkpoint finds the stream failed:
// the file is truncated or inconsistent, or a read of it failed (loc.read_failed()), and the
// tree is to be discarded.
// Throws std::bad_alloc when memory runs out or the document's pool reaches its ceiling,
// std::length_error for a text longer than the pool could still take.
bool walk_tables(loc::loc_stream& loc, xml::tree_document& doc);
