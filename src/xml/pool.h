// A ceiling on the memory of a document's pool. A limited pool takes its blocks through
// allocation functions that count them and refuse, with std::bad_alloc, to go past the
// ceiling of xml/pool_blocks.h: entries may all name one long text, so a file of a few
// megabytes can ask for terabytes of tree, and the run must end with "Not enough memory!"
// long before the machine runs out.
#pragma once

#include "rapidxml.hpp"
#include "xml/pool_blocks.h"

namespace xml {

// Makes `doc`'s pool take its blocks through the ceiling.
// Requires: nothing allocated from `doc` yet.
void limit_pool(rapidxml::xml_document<>& doc);

}  // namespace xml
