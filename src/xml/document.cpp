// The node factory. Values keep their explicit sizes, so the printer never measures them;
// names are the constant arrays of xml/names.h, shared by every element.
#include "xml/document.h"

#include <charconv>
#include <cstring>

#include "xml/names.h"

namespace xml {

char* stralloc(rapidxml::xml_document<>& doc, std::string_view str) {
  char* copy = allocate_text(doc, str.size());
  std::memcpy(copy, str.data(), str.size());
  return copy;
}

namespace {

// An element named `name` whose value is a copy of `value`, with the one attribute
// `attr_name` = a copy of `attr_value`. Its parts are taken from the pool in the tree's
// order: the node, its value, the attribute, the attribute's value.
rapidxml::xml_node<>* element(rapidxml::xml_document<>& doc, std::string_view name, std::string_view value,
                              std::string_view attr_name, std::string_view attr_value) {
  rapidxml::xml_node<>* node = doc.allocate_node(rapidxml::node_element);
  node->name(name.data(), name.size());
  node->value(stralloc(doc, value), value.size());
  rapidxml::xml_attribute<>* attr = doc.allocate_attribute();
  attr->name(attr_name.data(), attr_name.size());
  attr->value(stralloc(doc, attr_value), attr_value.size());
  node->append_attribute(attr);
  return node;
}

// The value of a "sub" element, which the printer writes between its tags when it holds
// no string element.
constexpr std::string_view empty_sub = " ";

}  // namespace

sub_element start_tree(rapidxml::xml_document<>& doc) {
  rapidxml::xml_node<>* root =
      doc.allocate_node(rapidxml::node_element, names::root, " ", sizeof names::root - 1, 1);
  doc.append_node(root);
  root->append_attribute(doc.allocate_attribute(names::game, names::game_name, sizeof names::game - 1,
                                                sizeof names::game_name - 1));
  return start_sub(doc, names::codes_table);
}

sub_element start_sub(rapidxml::xml_document<>& doc, std::string_view id) {
  rapidxml::xml_node<>* sub = element(doc, names::sub, empty_sub, names::id, id);
  doc.first_node()->append_node(sub);
  return sub_element(sub);
}

void append_string(rapidxml::xml_document<>& doc, sub_element sub, std::string_view pooled_text, int32_t id) {
  // Its value is the pooled text itself, not a copy: the node, the attribute, then the id's
  // digits are taken from the pool, in that order.
  char digits[12];
  const auto res = std::to_chars(digits, digits + sizeof digits, id);
  const auto id_size = static_cast<std::size_t>(res.ptr - digits);
  rapidxml::xml_node<>* node = doc.allocate_node(rapidxml::node_element);
  node->name(names::string, sizeof names::string - 1);
  node->value(pooled_text.data(), pooled_text.size());
  rapidxml::xml_attribute<>* attr = doc.allocate_attribute();
  attr->name(names::numeric_id, sizeof names::numeric_id - 1);
  attr->value(stralloc(doc, {digits, id_size}), id_size);
  node->append_attribute(attr);
  sub.node()->append_node(node);
}

std::size_t count_strings(const rapidxml::xml_document<>& doc) {
  std::size_t n = 0;
  for (const auto* sub = doc.first_node()->first_node(); sub; sub = sub->next_sibling())
    for (const auto* s = sub->first_node(); s; s = s->next_sibling())
      if (std::string_view(s->name(), s->name_size()) == names::string) ++n;
  return n;
}

rapidxml::xml_node<>* create_node(rapidxml::xml_document<>& doc, std::string_view name,
                                  std::string_view content, std::string_view attr_name,
                                  std::string_view attr_value) {
  return element(doc, name, content, attr_name, attr_value);
}

}  // namespace xml
