// The document tree: the document that holds it with its pool, the node factory through
// which every element carrying data from a LOC file is made, and the tree's shape (root
// "xml", a first "sub" with id "codes", then one "sub" per sub-directory, each holding its
// "string" elements). Every node, attribute and text of the tree lives in the document's
// pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rapidxml.hpp"
#include "xml/pool.h"

namespace xml {

// The document of one conversion's tree. Its pool takes every block through the memory
// ceiling (xml/pool.h) from the start; a text read for the tree is given at most the room
// left under the ceiling; once the tree is complete, the document is finished. It is the
// library's document in every other respect, and every function below takes it as one.
class tree_document : public rapidxml::xml_document<> {
 public:
  tree_document() { limit_pool(*this); }
  tree_document(const tree_document&) = delete;
  tree_document& operator=(const tree_document&) = delete;

  // The most bytes that a text read for the tree may hold: it is stored in the pool whole,
  // so whatever the pool may still take.
  static std::size_t text_room() { return pool_room(); }

  // Once the tree is complete: hands back to the system the memory the pool holds beyond
  // the pages its blocks lie in, so that what is allocated next (the writer's buffer) has
  // that address space. A node added later still comes from the pool.
  void finish() { trim_pool(); }
};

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

// A "sub" element of the tree, to which string elements are appended.
class sub_element {
 public:
  explicit sub_element(rapidxml::xml_node<>* node) : node_(node) {}
  rapidxml::xml_node<>* node() const { return node_; }

 private:
  rapidxml::xml_node<>* node_;
};

// Appends the root element "xml" (game="Vesk") to `doc`, and under it the "sub" element
// with id "codes"; returns the codes element.
// Requires: `doc` empty.
sub_element start_tree(rapidxml::xml_document<>& doc);

// Appends a "sub" element with id `id` (a copy) after the root's last one; returns it.
// Requires: start_tree(doc) called.
sub_element start_sub(rapidxml::xml_document<>& doc, std::string_view id);

// Appends to `sub` a "string" element whose value is `pooled_text` itself, not a copy, and
// whose id is `id` in decimal (a minus sign for negative values, no leading zeros).
// Requires: `pooled_text` is zero-terminated and lives in the pool of `doc` (allocate_text,
// stralloc).
void append_string(rapidxml::xml_document<>& doc, sub_element sub, std::string_view pooled_text, int32_t id);

// The number of "string" elements in the tree of `doc`.
std::size_t count_strings(const rapidxml::xml_document<>& doc);

// An element named `name` whose value is a copy of `content`, with the one attribute
// `attr_name` = a copy of `attr_value`; not yet attached to anything. For trees of any
// shape; the tree of a LOC file is made by the functions above.
// Requires: `name` and `attr_name` outlive the document.
rapidxml::xml_node<>* create_node(rapidxml::xml_document<>& doc, std::string_view name,
                                  std::string_view content, std::string_view attr_name,
                                  std::string_view attr_value);

}  // namespace xml
