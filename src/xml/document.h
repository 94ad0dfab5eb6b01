// The document tree: the node factory through which every element carrying data from a LOC
// file is made, and the start of the tree (root "xml", first "sub" with id "codes").
// Every node, attribute and text of the tree lives in the document's pool.
#pragma once

#include <cstddef>
#include <string_view>

#include "rapidxml.hpp"

namespace xml {

// A zero-terminated copy of `str` from the pool of `doc`, alive until `doc` is cleared.
char* stralloc(rapidxml::xml_document<>& doc, std::string_view str);

// Room for a text of `size` bytes from the pool of `doc`, with the zero after it already in
// place, alive until `doc` is cleared: the caller stores the text itself, so that a long
// text is held once, where the tree keeps it.
inline char* allocate_text(rapidxml::xml_document<>& doc, std::size_t size) {
  char* text = doc.allocate_string(nullptr, size + 1);
  text[size] = 0;
  return text;
}

// An element named `name` whose value is a copy of `content`, with the one attribute
// `attr_name` = a copy of `attr_value`; not yet attached to anything.
// Requires: `name` and `attr_name` are the program's constant names, which outlive the
// document and are shared by every element instead of copied.
rapidxml::xml_node<>* create_node(rapidxml::xml_document<>& doc, std::string_view name,
                                  std::string_view content, std::string_view attr_name,
                                  std::string_view attr_value);

// As create_node, but the value is `pooled_content` itself, not a copy.
// Requires: `pooled_content` is zero-terminated and lives in the pool of `doc`
// (allocate_text, stralloc).
rapidxml::xml_node<>* create_node_around(rapidxml::xml_document<>& doc, std::string_view name,
                                         std::string_view pooled_content, std::string_view attr_name,
                                         std::string_view attr_value);

// Appends the root element "xml" (game="Vesk") to `doc`, and under it the "sub" element
// with id "codes"; returns the root.
rapidxml::xml_node<>* start_tree(rapidxml::xml_document<>& doc);

}  // namespace xml
