// The XML text form: exact bytes for trees made by the node factory.
#include "xml/writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "memory_io.h"
#include "rapidxml_print.hpp"
#include "xml/document.h"
#include "xml/names.h"

namespace {

using loc_test::crlf_lines;
using rapidxml::xml_document;
using rapidxml::xml_node;

std::string written(const xml_document<>& doc) {
  loc_test::string_sink sink;
  EXPECT_TRUE(xml::write_document(doc, sink));
  return sink.text;
}

void add_string(xml_document<>& doc, xml::sub_element sub, std::string_view text, int32_t id) {
  xml::append_string(doc, sub, {xml::stralloc(doc, text), text.size()}, id);
}

TEST(writer, empty_tree_is_55_bytes) {
  xml_document<> doc;
  xml::start_tree(doc);
  const std::string text = written(doc);
  EXPECT_EQ(text, crlf_lines({"<xml game=\"Vesk\">", "\t<sub id=\"codes\"> </sub>", "</xml>", ""}));
  EXPECT_EQ(text.size(), 55u);
}

TEST(writer, menu_and_help_tree_is_234_bytes) {
  xml_document<> doc;
  const xml::sub_element codes = xml::start_tree(doc);
  add_string(doc, codes, "Start", 1);
  add_string(doc, codes, "", 2);
  add_string(doc, xml::start_sub(doc, "MENU"), "It's \"hot\" & <new>", -7);
  xml::start_sub(doc, "HELP");
  const std::string text = written(doc);
  EXPECT_EQ(text, crlf_lines({
                      "<xml game=\"Vesk\">",
                      "\t<sub id=\"codes\">",
                      "\t\t<string id=\"1\">Start</string>",
                      "\t\t<string id=\"2\"/>",
                      "\t</sub>",
                      "\t<sub id=\"MENU\">",
                      "\t\t<string id=\"-7\">It&apos;s &quot;hot&quot; &amp; &lt;new&gt;</string>",
                      "\t</sub>",
                      "\t<sub id=\"HELP\"> </sub>",
                      "</xml>",
                      "",
                  }));
  EXPECT_EQ(text.size(), 234u);
}

struct text_case {
  const char* name;
  std::string value;
  std::string line;  // the element's line after its two TABs
};

const text_case text_cases[] = {
    {"one_space", " ", "<string id=\"2\"> </string>"},
    {"both_quotes", "\"'", "<string id=\"2\">&quot;&apos;</string>"},
    {"control_and_high_bytes", "\t\x01\x1F\x7F\x80\xE9\xFF",
     "<string id=\"2\">\t\x01\x1F\x7F\x80\xE9\xFF</string>"},
    {"lf_becomes_crlf_without_indentation", "a\nb", "<string id=\"2\">a\r\nb</string>"},
    {"cr_unchanged", "a\rb", "<string id=\"2\">a\rb</string>"},
    {"cr_lf_becomes_cr_cr_lf", "a\r\nb", "<string id=\"2\">a\r\r\nb</string>"},
};

void PrintTo(const text_case& c, std::ostream* os) { *os << c.name; }

class text_rule : public testing::TestWithParam<text_case> {};

TEST_P(text_rule, writes_value_escaped) {
  xml_document<> doc;
  add_string(doc, xml::start_tree(doc), GetParam().value, 2);
  EXPECT_EQ(written(doc), crlf_lines({"<xml game=\"Vesk\">", "\t<sub id=\"codes\">", "\t\t" + GetParam().line,
                                      "\t</sub>", "</xml>", ""}));
}

INSTANTIATE_TEST_SUITE_P(writer, text_rule, testing::ValuesIn(text_cases), loc_test::case_name());

struct attr_case {
  const char* name;
  std::string value;
  std::string line;  // the "sub" element's line after its TAB
};

const attr_case attr_cases[] = {
    {"quote_switches_to_apostrophes", "A\"B'", "<sub id='A\"B&apos;'> </sub>"},
    {"apostrophe_alone_unchanged", "IT'S", "<sub id=\"IT'S\"> </sub>"},
    {"markup_replaced", "<&>x", "<sub id=\"&lt;&amp;&gt;x\"> </sub>"},
    {"markup_replaced_under_apostrophes", "\"<&>", "<sub id='\"&lt;&amp;&gt;'> </sub>"},
    {"empty", "", "<sub id=\"\"> </sub>"},
    {"control_and_high_bytes", "\t\xE9\n", "<sub id=\"\t\xE9\r\n\"> </sub>"},
};

void PrintTo(const attr_case& c, std::ostream* os) { *os << c.name; }

class attribute_rule : public testing::TestWithParam<attr_case> {};

TEST_P(attribute_rule, quotes_and_escapes_value) {
  xml_document<> doc;
  xml::start_tree(doc);
  xml::start_sub(doc, GetParam().value);
  EXPECT_EQ(written(doc), crlf_lines({"<xml game=\"Vesk\">", "\t<sub id=\"codes\"> </sub>",
                                      "\t" + GetParam().line, "</xml>", ""}));
}

INSTANTIATE_TEST_SUITE_P(writer, attribute_rule, testing::ValuesIn(attr_cases), loc_test::case_name());

// A text of many blocks comes out as the library's own printing with every LF as CR LF,
// whatever falls on a block boundary: texts and directory names mixing every byte that is
// escaped or translated, both quote characters in those names, string ids from the least
// to the greatest, a text longer than a block, nodes of other kinds than elements, and
// elements and attributes of other names, "string" elements with an "id" of any bytes
// among them, every byte value in texts and directory names, string elements at any depth
// and an id longer than a block.
TEST(writer, large_tree_matches_library_print_with_crlf) {
  static const char alphabet[] = "\"&'<>\n\r\t a\x01\x80\xFF";
  const auto mixed = [](int seed, int size) {
    std::string s;
    for (int k = 0; k < size; ++k) s += alphabet[(seed * 7 + k * k) % (sizeof alphabet - 1)];
    return s;
  };
  static const int32_t ids[] = {0, 1, -1, 9, 10, -10, 99999, INT32_MAX, INT32_MIN, INT32_MIN + 1};
  xml_document<> doc;
  const xml::sub_element codes = xml::start_tree(doc);
  xml_node<>* root = doc.first_node();
  for (int i = 0; i < 40000; ++i) {
    const xml::sub_element sub = i % 97 ? codes : xml::start_sub(doc, mixed(i, i % 5));
    const std::string text = std::string(i % 13, '\n') + mixed(i, i % 41);
    if (i % 7 == 0)
      sub.node()->append_node(xml::create_node(doc, "string", text, "id", mixed(i + 1, i % 5)));
    else
      add_string(doc, sub, text,
                 i % 3 ? static_cast<int32_t>(static_cast<uint32_t>(i) * 104729u) : ids[i % 10]);
  }
  // Every byte a text can hold, in a text and in directory names quoted both ways.
  std::string every_byte;
  for (int c = 1; c < 256; ++c) every_byte += static_cast<char>(c);
  std::string without_quot = every_byte;
  without_quot.erase(without_quot.find('"'), 1);
  add_string(doc, xml::start_sub(doc, every_byte), every_byte, 8);
  add_string(doc, xml::start_sub(doc, without_quot), without_quot, 9);
  std::string long_text;
  for (unsigned k = 0; k < 300000; ++k) long_text += alphabet[k * 7919u % (sizeof alphabet - 1)];
  add_string(doc, xml::start_sub(doc, "EN"), long_text, 7);
  xml_node<>* with_data = xml::start_sub(doc, "DATA").node();
  with_data->append_node(doc.allocate_node(rapidxml::node_data, nullptr, "<d>\n&"));
  root->append_node(doc.allocate_node(rapidxml::node_comment, nullptr, " c\n "));
  // Names the printer copies as they are: more kinds than any cache of them holds, a long
  // one, and some holding a LF.
  static const char* const names[] = {"a", "bb", "c\nc", "dddd", "e", "a name longer than sixteen", "g\n"};
  xml_node<>* named = xml::start_sub(doc, "NAMES").node();
  for (int i = 0; i < 30; ++i) {
    xml_node<>* node = doc.allocate_node(rapidxml::node_element, names[i % 7], i % 2 ? "v" : "");
    node->append_attribute(doc.allocate_attribute(names[(i + 3) % 7], "w"));
    named->append_node(node);
  }
  // String elements deeper than the writer's block of TABs, and one whose id of digits is
  // longer than its buffer.
  xml_node<>* deep = xml::start_sub(doc, "DEEP").node();
  for (int d = 2; d < 13; ++d) {
    deep->append_node(
        xml::create_node(doc, xml::names::string, mixed(d, 30), xml::names::numeric_id, std::to_string(-d)));
    xml_node<>* inner = xml::create_node(doc, "deep", "", "d", std::to_string(d));
    deep->append_node(inner);
    deep = inner;
  }
  deep->append_node(
      xml::create_node(doc, xml::names::string, "long id", xml::names::numeric_id, std::string(300000, '7')));

  std::string plain;
  rapidxml::print(std::back_inserter(plain), doc, 0);
  std::string expected;
  for (char c : plain) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  loc_test::string_sink sink;
  ASSERT_TRUE(xml::write_document(doc, sink));
  EXPECT_GT(sink.writes, 2);
  EXPECT_EQ(sink.text, expected);
}

// Texts whose every byte is replaced grow the most any text can, over many buffers' worth of
// output: each comes out whole, whatever piece of it ends a buffer. 43,690 bytes is the
// longest piece of text that the writer escapes into its 256 KiB buffer at once.
TEST(writer, texts_of_replaced_bytes_only) {
  const std::pair<char, std::string> replaced[] = {{'"', "&quot;"}, {'&', "&amp;"}, {'\'', "&apos;"},
                                                   {'<', "&lt;"},   {'>', "&gt;"},  {'\n', "\r\n"}};
  xml_document<> doc;
  const xml::sub_element codes = xml::start_tree(doc);
  std::vector<std::string> lines = {"<xml game=\"Vesk\">", "\t<sub id=\"codes\">"};
  int id = 0;
  for (const auto& [byte, replacement] : replaced) {
    for (const size_t n : {size_t{1}, size_t{43690}, size_t{43691}, size_t{100000}, size_t{100003}}) {
      add_string(doc, codes, std::string(n, byte), ++id);
      std::string line = "\t\t<string id=\"" + std::to_string(id) + "\">";
      for (size_t k = 0; k < n; ++k) line += replacement;
      lines.push_back(line + "</string>");
    }
  }
  lines.insert(lines.end(), {"\t</sub>", "</xml>", ""});
  std::string expected;
  for (const std::string& line : lines) expected += line + "\r\n";
  // Compared as a whole: a diff of megabytes would take the test's time.
  const std::string text = written(doc);
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected);
}

// The largest piece, every byte replaced, and the last entry's copy that reaches 2 bytes
// past it fit the buffer also where the piece starts a few bytes into it: texts of
// quotation marks just below, at and above that size, each right after a start tag of 3 or
// 4 bytes at the very start of the text.
TEST(writer, largest_piece_fits_after_a_short_start_tag) {
  for (const std::string name : {"a", "ab"}) {
    for (const size_t n : {size_t{43689}, size_t{43690}, size_t{43691}}) {
      xml_document<> doc;
      doc.append_node(doc.allocate_node(rapidxml::node_element, name.c_str(),
                                        xml::stralloc(doc, std::string(n, '"')), name.size(), n));
      std::string expected = "<" + name + ">";
      for (size_t k = 0; k < n; ++k) expected += "&quot;";
      expected += "</" + name + ">\r\n\r\n";
      const std::string text = written(doc);
      EXPECT_EQ(text.size(), expected.size()) << name << ", " << n;
      EXPECT_TRUE(text == expected) << name << ", " << n;
    }
  }
}

class refusing_sink : public platform::byte_sink {
 public:
  bool write(const char*, size_t) override {
    ++writes;
    return false;
  }
  int writes = 0;
};

TEST(writer, refused_block_fails_and_stops_writing) {
  xml_document<> doc;
  const xml::sub_element codes = xml::start_tree(doc);
  for (int i = 0; i < 40000; ++i) add_string(doc, codes, "some text to fill blocks", 1);
  refusing_sink sink;
  EXPECT_FALSE(xml::write_document(doc, sink));
  EXPECT_EQ(sink.writes, 1);
}

}  // namespace
