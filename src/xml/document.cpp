// The node factory. Values keep their explicit sizes, so the printer never measures them.
#include "xml/document.h"

#include <cstring>

namespace xml {

char* stralloc(rapidxml::xml_document<>& doc, std::string_view str) {
  char* copy = allocate_text(doc, str.size());
  std::memcpy(copy, str.data(), str.size());
  return copy;
}

namespace {

// An element named `name`, its value not yet set.
rapidxml::xml_node<>* element(rapidxml::xml_document<>& doc, std::string_view name) {
  rapidxml::xml_node<>* node = doc.allocate_node(rapidxml::node_element);
  node->name(name.data(), name.size());
  return node;
}

// Gives `node` its one attribute, `attr_name` = a copy of `attr_value`.
rapidxml::xml_node<>* with_attribute(rapidxml::xml_document<>& doc, rapidxml::xml_node<>* node,
                                     std::string_view attr_name, std::string_view attr_value) {
  rapidxml::xml_attribute<>* attr = doc.allocate_attribute();
  attr->name(attr_name.data(), attr_name.size());
  attr->value(stralloc(doc, attr_value), attr_value.size());
  node->append_attribute(attr);
  return node;
}

}  // namespace

rapidxml::xml_node<>* create_node(rapidxml::xml_document<>& doc, std::string_view name,
                                  std::string_view content, std::string_view attr_name,
                                  std::string_view attr_value) {
  rapidxml::xml_node<>* node = element(doc, name);
  node->value(stralloc(doc, content), content.size());
  return with_attribute(doc, node, attr_name, attr_value);
}

rapidxml::xml_node<>* create_node_around(rapidxml::xml_document<>& doc, std::string_view name,
                                         std::string_view pooled_content, std::string_view attr_name,
                                         std::string_view attr_value) {
  rapidxml::xml_node<>* node = element(doc, name);
  node->value(pooled_content.data(), pooled_content.size());
  return with_attribute(doc, node, attr_name, attr_value);
}

rapidxml::xml_node<>* start_tree(rapidxml::xml_document<>& doc) {
  rapidxml::xml_node<>* root = doc.allocate_node(rapidxml::node_element, "xml", " ", 3, 1);
  doc.append_node(root);
  root->append_attribute(doc.allocate_attribute("game", "Vesk", 4, 4));
  root->append_node(create_node(doc, "sub", " ", "id", "codes"));
  return root;
}

}  // namespace xml
