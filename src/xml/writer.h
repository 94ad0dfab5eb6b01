// Writes a document in its text form: byte for byte what the library's printer gives with
// default flags (TAB indentation, a line break after every node, the five entity
// references), each LF stored as CR LF, through one buffer that is handed on in large
// blocks.
#pragma once

#include <cstddef>

#include "rapidxml.hpp"

namespace xml {

// Where the text goes: the output file, or memory in the tests.
class byte_sink {
 public:
  virtual ~byte_sink() = default;
  // Stores all n bytes; false if they could not be stored.
  virtual bool write(const char* data, size_t n) = 0;
};

// Prints `doc` into `out`. Returns false if `out` refused a block; nothing more is handed
// to it after a refusal.
bool write_document(const rapidxml::xml_document<>& doc, byte_sink& out);

}  // namespace xml
