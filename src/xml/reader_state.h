// The reader of the extractor's XML as its parts share it: the file's bytes and encoding,
// where its lines start, and the parsed tree; and the few small text functions that the
// encoding, the declaration, the shape and the texts' decoding all use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pugixml.hpp"
#include "report/problems.h"
#include "xml/extracted_xml.h"
#include "xml/xml_encoding.h"

namespace xml {

constexpr std::size_t no_declaration = std::numeric_limits<std::size_t>::max();

struct extracted_xml::state {
  pugi::xml_document doc;
  std::unique_ptr<char[]> buffer;
  std::size_t size = 0;
  std::size_t begin = 0;  // where the text starts, after a byte-order mark
  // Where the declaration that the encoding was read from starts, the one declaration the
  // tree may hold: `begin`, or no_declaration.
  std::size_t declaration_at = no_declaration;
  file_encoding encoding = file_encoding::windows_1252;
  // Where each line after the first starts, as an offset in `buffer`: recorded before the
  // parse, which writes zero bytes over some of the line ends.
  std::vector<std::uint32_t> line_starts;
  pugi::xml_node_struct* root = nullptr;
  bool unmarked = false;           // no byte-order mark and no declaration
  mutable int unmarked_utf8 = -1;  // whether the bytes are also UTF-8; -1 until asked

  // The line of the byte at p: from `hint` on when p lies at or after the line start it
  // names, which it then names for p; nodes in file order thus cost a step or two each.
  std::size_t line_of(const char* p, std::size_t& hint) const;
  std::size_t line_of(const char* p) const {
    std::size_t hint = 0;
    return line_of(p, hint);
  }

  // The steps of load() after the byte-order mark and UTF-16, in their order.
  // The declaration at `begin`, if any, and the encoding that it and the byte-order mark
  // `bom` give the file, with `declared` the encoding's name as it stands there: false,
  // with the problem added, when the declaration is malformed or names an encoding that
  // is not read or that the mark contradicts (declaration.cpp).
  bool read_encoding(byte_order_mark bom, std::string& declared, report::problem_list& problems);
  // Records where each line starts; returns the first zero byte, if any.
  const char* record_line_starts();
  // The UTF-8 check of a file read as UTF-8, the ASCII check of one declared as ASCII
  // (`declared` its name as the declaration writes it): false, with the problem added, at
  // the first byte that its encoding does not allow (xml_encoding.cpp).
  bool check_encoded_bytes(std::string_view declared, report::problem_list& problems) const;
  // The parse of the checked text and the shape of its tree.
  load_status parse(report::problem_list& problems);
  bool check_shape(report::problem_list& problems);  // tree_shape.cpp
  class shape_check;

  // The characters of a piece of a text (text_decoding.cpp).
  // From byte `from` on, which must start a character that no byte before it takes part in
  // (the "]]>" it may end is still looked for).
  bool decode_piece(const char* s, std::size_t n, bool markup, char_sink& out, report::problem_list& problems,
                    std::size_t from = 0) const;
  bool decode_piece(const char* s, std::size_t n, bool markup, std::u32string& out,
                    report::problem_list& problems) const;
};

inline bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A name or value from the file for a problem's phrase: quoted when it is short printable
// ASCII, which every console shows as it is; otherwise left out.
std::string shown(std::string_view s, const char* open = "\"", const char* close = "\"");

// How many lines the n bytes at s end: CR LF, LF and a lone CR each end one.
std::size_t count_line_ends(const char* s, std::size_t n);

}  // namespace xml
