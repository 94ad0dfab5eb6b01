// The XML declaration at the start of the extractor's XML: what it says, or what is wrong
// with it, and the encoding that it and the byte-order mark give the file.
#pragma once

#include <cstddef>
#include <string>

#include "xml/extracted_xml.h"
#include "xml/xml_encoding.h"

namespace xml {

// What the XML declaration at the start of the text says, or what is wrong with it. XML
// takes "<?xml" in lower case alone, then "version" (1. and digits), "encoding" and
// "standalone" ("yes" or "no"), each after white space, in that order, version required.
// A declaration taken here ends at its first "?>", as the parser's node does: no value it
// takes holds a '?' or a '>'.
struct declaration {
  bool present = false;
  bool has_encoding = false;
  std::string encoding;
  std::size_t encoding_at = 0;  // where the encoding's name starts
  std::string fault;            // what is wrong with it: empty when nothing is
  std::size_t fault_at = 0;
};

// The declaration at the start of the n bytes at s (after a byte-order mark), if any.
declaration read_declaration(const char* s, std::size_t n);

struct encoding_or_fault {
  file_encoding encoding = file_encoding::windows_1252;
  std::string fault;  // what is wrong: empty when nothing is
};

// The encoding that the byte-order mark `bom` and the declaration `d` give the file, or
// what is wrong with them: an encoding name not read here, a mark and a name that
// disagree, UTF-16 named without its mark.
encoding_or_fault encoding_of(const declaration& d, byte_order_mark bom);

}  // namespace xml
