// The node factory. Values keep their explicit sizes, so the printer never measures them.
#include "xml/document.h"

#include <cstring>

namespace xml {

char* stralloc(rapidxml::xml_document<>& doc, std::string_view str) {
  char* copy = doc.allocate_string(nullptr, str.size() + 1);
  std::memcpy(copy, str.data(), str.size());
  copy[str.size()] = 0;
  return copy;
}

rapidxml::xml_node<>* create_node(rapidxml::xml_document<>& doc, std::string_view name,
                                  std::string_view content, std::string_view attr_name,
                                  std::string_view attr_value) {
  rapidxml::xml_node<>* node = doc.allocate_node(rapidxml::node_element);
  node->name(name.data(), name.size());
  node->value(stralloc(doc, content), content.size());
  rapidxml::xml_attribute<>* attr = doc.allocate_attribute();
  attr->name(attr_name.data(), attr_name.size());
  attr->value(stralloc(doc, attr_value), attr_value.size());
  node->append_attribute(attr);
  return node;
}

rapidxml::xml_node<>* start_tree(rapidxml::xml_document<>& doc) {
  rapidxml::xml_node<>* root = doc.allocate_node(rapidxml::node_element, "xml", " ", 3, 1);
  doc.append_node(root);
  root->append_attribute(doc.allocate_attribute("game", "Vesk", 4, 4));
  root->append_node(create_node(doc, "sub", " ", "id", "codes"));
  return root;
}

}  // namespace xml
