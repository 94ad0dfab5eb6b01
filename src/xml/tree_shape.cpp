// The shape of the extractor's XML: every node of the parsed tree against what the
// extractor writes, each problem added in file order.
#include <cstring>
#include <string>

#include "xml/names.h"
#include "xml/reader_state.h"

namespace xml {
namespace {

// The first character of s that is not white space, or null.
const char* first_non_space(const char* s) {
  for (; *s; ++s)
    if (!is_space(static_cast<unsigned char>(*s))) return s;
  return nullptr;
}

// Whether `chars` are the ASCII text `ascii`.
bool same_ascii(const std::u32string& chars, const char* ascii) {
  std::size_t i = 0;
  for (; ascii[i] != 0; ++i)
    if (i == chars.size() || chars[i] != static_cast<unsigned char>(ascii[i])) return false;
  return i == chars.size();
}

std::string element_phrase(const char* name) {
  const std::string n = shown(name, "<", ">");
  return n.empty() ? "an element" : "an element " + n;
}

std::string attribute_phrase(const char* name) {
  const std::string n = shown(name);
  return n.empty() ? "an attribute" : "an attribute " + n;
}

}  // namespace

// One pass over the tree's four levels (the document, the root, the tables, the strings),
// counting the problems it adds.
class extracted_xml::state::shape_check {
 public:
  shape_check(const extracted_xml::state& st, report::problem_list& problems)
      : st_(st), problems_(problems) {}

  std::size_t found() const { return found_; }

  void add(const char* at, std::string what) {
    problems_.add({st_.line_of(at), std::move(what)});
    ++found_;
  }

  // The root element among the document's nodes, or null; every other node of the document
  // but the declaration that the encoding was read from is told.
  pugi::xml_node document_level() {
    pugi::xml_node top;
    for (pugi::xml_node node = st_.doc.first_child(); node; node = node.next_sibling()) {
      if (node.type() == pugi::node_element) {
        if (top) {
          add(node.name(), "a second root element");
        } else {
          top = node;
        }
      } else if (!is_the_declaration(node)) {
        other_node(node, "outside the root element");
      }
    }
    return top;
  }

  // The root's one attribute, game="Vesk".
  void game(pugi::xml_node top) {
    one_attribute(top, names::game);
    pugi::xml_attribute game = top.first_attribute();
    if (!game || std::strcmp(game.name(), names::game) != 0) return;
    std::u32string value;
    report::problem_list unused;
    if (!st_.decode_piece(game.value(), std::strlen(game.value()), true, value, unused) ||
        !same_ascii(value, names::game_name))
      add(game.value(), "a game other than \"Vesk\"");
  }

  // A node of the root: a "sub" element with its "id" and its strings.
  void table(pugi::xml_node sub) {
    if (sub.type() != pugi::node_element) {
      other_node(sub, "outside the sub elements");
      return;
    }
    if (std::strcmp(sub.name(), names::sub) != 0) {
      add(sub.name(), element_phrase(sub.name()) + " where the extractor writes <sub>");
      return;
    }
    one_attribute(sub, names::id);
    for (pugi::xml_node string = sub.first_child(); string; string = string.next_sibling())
      this->string(string);
  }

 private:
  // A node of a table: a "string" element with its "id" and its text, which holds text,
  // CDATA and comments alone. Nothing below is descended into, so that no nesting can
  // reach the stack.
  void string(pugi::xml_node string) {
    if (string.type() != pugi::node_element) {
      other_node(string, "outside the string elements");
      return;
    }
    if (std::strcmp(string.name(), names::string) != 0) {
      add(string.name(), element_phrase(string.name()) + " where the extractor writes <string>");
      return;
    }
    one_attribute(string, names::id);
    for (pugi::xml_node piece = string.first_child(); piece; piece = piece.next_sibling()) {
      switch (piece.type()) {
        case pugi::node_pcdata:
        case pugi::node_cdata: break;
        case pugi::node_comment: comment(piece); break;
        case pugi::node_element: add(piece.name(), element_phrase(piece.name()) + " inside a string"); break;
        default: other_node(piece, "inside a string"); break;
      }
    }
  }

  // Whether `node` is the declaration that the encoding was read from, the one the tree
  // may hold.
  bool is_the_declaration(pugi::xml_node node) const {
    return node.type() == pugi::node_declaration && node == st_.doc.first_child() &&
           st_.declaration_at != no_declaration &&
           static_cast<std::size_t>(node.name() - st_.buffer.get()) == st_.declaration_at + 2;
  }

  // XML ends a comment at the first "--", which must be followed by its '>'.
  void comment(pugi::xml_node comment) {
    const char* v = comment.value();
    if (const char* dashes = std::strstr(v, "--")) {
      add(dashes, "\"--\" inside a comment, which XML does not allow");
    } else if (const std::size_t length = std::strlen(v); length > 0 && v[length - 1] == '-') {
      add(v + length - 1, "a comment ending \"--->\", which XML does not allow");
    }
  }

  // A node that only a text may hold, or that none may: what is wrong with it, if it is
  // not white space or a comment. Outside the root even an empty CDATA section is text.
  void other_node(pugi::xml_node node, const char* where) {
    switch (node.type()) {
      case pugi::node_pcdata:
      case pugi::node_cdata:
        if (const char* c = first_non_space(node.value())) {
          add(c, std::string("text ") + where);
        } else if (node.type() == pugi::node_cdata && !node.parent().parent()) {
          add(node.value(), std::string("a CDATA section ") + where);
        }
        break;
      case pugi::node_comment: comment(node); break;
      case pugi::node_pi:
        add(node.name(), "a processing instruction, which the extractor does not write");
        break;
      case pugi::node_declaration:
        add(node.name(), "an XML declaration that is not at the start of the file");
        break;
      case pugi::node_doctype: add(node.value(), "a DOCTYPE, which is not accepted"); break;
      default: add(node.name(), "a node that the extractor does not write"); break;
    }
  }

  // The attributes of `element`: exactly one, named `name`; none holds a '<'.
  void one_attribute(pugi::xml_node element, const char* name) {
    pugi::xml_attribute first = element.first_attribute();
    for (pugi::xml_attribute a = first; a; a = a.next_attribute()) {
      if (std::strchr(a.value(), '<'))
        add(a.value(), "a '<' in an attribute value, which XML does not allow");
      if (a != first) {
        add(a.name(), attribute_phrase(a.name()) + " after the first one of <" + element.name() + ">");
      } else if (std::strcmp(a.name(), name) != 0) {
        add(a.name(), attribute_phrase(a.name()) + " where the extractor writes \"" + name + "\"");
      }
    }
    if (!first)
      add(element.name(), std::string("<") + element.name() + "> without its attribute \"" + name + "\"");
  }

  const extracted_xml::state& st_;
  report::problem_list& problems_;
  std::size_t found_ = 0;
};

bool extracted_xml::state::check_shape(report::problem_list& problems) {
  shape_check check(*this, problems);
  const pugi::xml_node top = check.document_level();
  if (!top) {
    problems.add({1, "the file holds no element"});
    return false;
  }
  if (std::strcmp(top.name(), names::root) != 0) {
    check.add(top.name(), "the root " + element_phrase(top.name()) + " where the extractor writes <xml>");
    return false;
  }
  check.game(top);
  for (pugi::xml_node sub = top.first_child(); sub; sub = sub.next_sibling()) check.table(sub);
  if (check.found() > 0) return false;
  root = top.internal_object();
  return true;
}

}  // namespace xml
