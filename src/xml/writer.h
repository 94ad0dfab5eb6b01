// Writes a document in its text form: byte for byte what the library's printer gives with
// default flags (TAB indentation, a line break after every node, the five entity
// references), each LF stored as CR LF, through one buffer that is handed on in large
// blocks.
#pragma once

#include <cstddef>

#include "platform/byte_io.h"
#include "rapidxml.hpp"

namespace xml {

// Prints `doc` into `out`. Returns false if `out` refused a block; nothing more is handed
// to it after a refusal.
bool write_document(const rapidxml::xml_document<>& doc, platform::byte_sink& out);

}  // namespace xml
