// The reader of the extractor's XML: what each encoding, entity, line end and node gives,
// what is refused and on which line, and the extractor's own output read back.
#include "xml/extracted_xml.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "charset/windows_1252.h"
#include "loc_builder.h"
#include "loc_files.h"
#include "memory_io.h"
#include "xml/pool_blocks.h"

namespace {

using xml::file_encoding;
using xml::load_status;

// One string as decoded: the id stays text and is not turned into a number, so a test can tell how
// it was spelled. The line is where the element starts, counted from 1.
struct read_string {
  std::u32string id, content;
  std::size_t line;
};
struct read_table {
  std::u32string name;
  std::size_t line;
  std::vector<read_string> strings;
};

// A whole file through load() and, if it is taken, every table and string through decode().
struct read_file {
  // Set from load(). While it is anything but ok, the encoding and the tables below keep their
  // defaults and say nothing about the file.
  load_status status = load_status::ok;
  file_encoding encoding = file_encoding::windows_1252;
  report::problem_list problems;
  std::vector<read_table> tables;
  // Starts true and turns false for good at the first text that fails to decode. It is still true
  // after a refused load, where nothing was decoded, so it has to be read together with status.
  bool decoded = true;
};

// Problems from load() and from decode() go to the same list, in the order they are met, so a test
// can look at the first one without knowing which of the two found it.
read_file read(const std::string& bytes) {
  read_file r;
  // load() takes over a heap buffer, so the bytes are copied. The buffer has exactly the file's
  // size and no closing zero, which means that the reader gets its end from the size alone. For an
  // empty file it is a valid array of no elements.
  std::unique_ptr<char[]> data(new char[bytes.size()]);
  std::memcpy(data.get(), bytes.data(), bytes.size());
  xml::extracted_xml x;
  r.status = x.load(std::move(data), bytes.size(), r.problems);
  // A file that is not taken has no tables to walk, so the result goes back with only its status
  // and problems.
  if (r.status != load_status::ok) return r;
  r.encoding = x.encoding();
  // One cursor walks both levels: next_table() moves to a table, and next_string() then gives that
  // table's strings until it returns false.
  xml::extracted_xml::cursor c = x.tables();
  xml::table_item t;
  while (c.next_table(t)) {
    read_table table;
    table.line = t.line;
    // With &= the decode on the right is run whatever the flag already holds, so one bad text does
    // not hide the problems of later ones. A short-circuit && would skip them.
    r.decoded &= x.decode(t.name, table.name, r.problems);
    xml::string_item s;
    while (c.next_string(s)) {
      read_string string;
      string.line = s.line;
      r.decoded &= x.decode(s.id, string.id, r.problems);
      r.decoded &= x.decode(s.content, string.content, r.problems);
      table.strings.push_back(std::move(string));
    }
    r.tables.push_back(std::move(table));
  }
  return r;
}

// A file holding one string whose content is `content`, after `start` (a byte-order mark
// or a declaration): the string is on line 3.
std::string one_string(const std::string& start, const std::string& content) {
  return start + "<xml game=\"Vesk\">\r\n\t<sub id=\"codes\">\r\n\t\t<string id=\"1\">" + content +
         "</string>\r\n\t</sub>\r\n</xml>\r\n";
}

// UTF-8 text as UTF-16 with its byte-order mark.
std::string utf16(const std::u32string& chars, bool little) {
  // No check is made of the characters: U+FFFE and U+FFFF pass through as they are, as the
  // noncharacter cases need. Half pairs are not built here; those cases append their bytes to the
  // result, in the byte order they passed.
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  // Writes one 16-bit unit, so a character from U+10000 up must be split before it comes here, or
  // its upper bits would be lost.
  const auto unit = [&](char32_t u) {
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    // The braces make a string of these two characters, zero bytes included. With parentheses the
    // first would be taken as a count of the second.
    out += little ? std::string{lo, hi} : std::string{hi, lo};
  };
  for (char32_t c : chars) {
    // Characters past U+FFFF become a pair of surrogates: 0x10000 is taken off, the upper ten bits
    // go to the first unit and the lower ten to the second. U+1F600 leaves 0xF600, which gives
    // 0x3D and 0x200, so the units are 0xD83D and 0xDE00.
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

// Bytes as their Windows-1252 characters, which for ASCII is every test's own text.
std::u32string chars_1252(const std::string& bytes) {
  std::u32string out;
  // The cast keeps a byte above 0x7F within 128 to 255 where char is signed; 0xE9 would otherwise
  // have the value -23.
  for (char b : bytes) out += charset::windows_1252_char(static_cast<unsigned char>(b));
  return out;
}

// U+FEFF in UTF-8. It counts as a mark just once at the start of the file: a second one is a
// character like any other, and bom_twice expects it to be refused as text outside the root.
const std::string utf8_bom = "\xEF\xBB\xBF";

// One file and what its only string must decode to. The file is a std::string because UTF-16 bytes
// contain zeros, which would end a plain C string early.
struct decoding_case {
  const char* name;
  std::string file;
  file_encoding encoding;
  std::u32string content;
};

// gtest finds this by the type's namespace, so it must stay in the same one as decoding_case.
// Without it a failure would show the struct's raw bytes in place of the case's name.
void PrintTo(const decoding_case& c, std::ostream* os) { *os << c.name; }

// The fixture adds nothing to the parameter: each case is read from its own bytes, and no state
// passes from one to the next.
class decoding : public testing::TestWithParam<decoding_case> {};

// The assertions go from the outside in, since each later one relies on the earlier: status before
// decoding, the number of tables before the first table, the number of strings before the first
// string.
TEST_P(decoding, gives_the_characters) {
  const decoding_case& c = GetParam();
  const read_file r = read(c.file);
  // The message first looks whether a problem was listed, so that a load which fails without one
  // is still reported and does not index an empty vector.
  ASSERT_EQ(r.status, load_status::ok) << (r.problems.first.empty() ? "" : r.problems.first[0].what);
  ASSERT_TRUE(r.decoded) << r.problems.first[0].what;
  EXPECT_EQ(r.encoding, c.encoding);
  ASSERT_EQ(r.tables.size(), 1u);
  EXPECT_EQ(r.tables[0].name, U"codes");
  ASSERT_EQ(r.tables[0].strings.size(), 1u);
  EXPECT_EQ(r.tables[0].strings[0].id, U"1");
  EXPECT_EQ(r.tables[0].strings[0].content, c.content);
}

// Bytes go through the file's encoding, references do not: byte 0x80 gives U+20AC, even under the
// name iso-8859-1, but "&#128;" gives U+0080. Only CR LF is folded to LF; a lone CR stays, so
// "d\r\r\ne" gives "d\r\ne". In cdata_as_it_is the first section ends at the first "]]>" and so
// holds a final "]]", and the second section supplies the ">". gtest needs the names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    xml_reader, decoding,
    testing::Values(
        // The extractor's own form: each byte its Windows-1252 character.
        decoding_case{"bytes_as_they_are", one_string("", "Caf\xE9 5\x80 \x81\x8D\xFF"),
                      file_encoding::windows_1252, U"Caf\u00E9 5\u20AC \u0081\u008D\u00FF"},
        decoding_case{"raw_control_bytes", one_string("", "\x01\x02\x08\x0B\x0C\x1F\x7F\t"),
                      file_encoding::windows_1252, U"\x01\x02\x08\x0B\x0C\x1F\x7F\t"},
        decoding_case{"control_bytes_in_utf8", one_string(utf8_bom, "\x01\x1F\x7F"), file_encoding::utf8,
                      U"\x01\x1F\x7F"},
        decoding_case{"declaration_windows_1252",
                      one_string("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n", "\xE9\x80"),
                      file_encoding::windows_1252, U"\u00E9\u20AC"},
        decoding_case{"declaration_iso_8859_1_any_case",
                      one_string("<?xml version='1.0' encoding='iso-8859-1' ?>\r\n", "\x80"),
                      file_encoding::windows_1252, U"\u20AC"},
        decoding_case{"declaration_utf8",
                      one_string("<?xml version=\"1.0\" encoding=\"Utf-8\"?>\r\n", "\xC3\xA9\xE2\x82\xAC"),
                      file_encoding::utf8, U"\u00E9\u20AC"},
        decoding_case{"declaration_without_encoding",
                      one_string("<?xml version=\"1.0\"?>\r\n", "\xF0\x9F\x98\x80"), file_encoding::utf8,
                      U"\U0001F600"},
        decoding_case{
            "declaration_with_every_attribute",
            one_string("<?xml  version = '1.10'\r\n encoding=\"utf8\" standalone='yes'?>", "\xC3\xA9"),
            file_encoding::utf8, U"\u00E9"},
        decoding_case{"declaration_standalone_no",
                      one_string("<?xml version=\"1.0\" standalone=\"no\" ?>", "\xC3\xA9"),
                      file_encoding::utf8, U"\u00E9"},
        // US-ASCII's bytes are its characters; a reference still gives any character.
        decoding_case{"declaration_us_ascii",
                      one_string("<?xml version=\"1.0\" encoding=\"us-ascii\"?>\n", "Caf&#233; &#x20AC;\x7F"),
                      file_encoding::ascii, U"Caf\u00E9 \u20AC\x7F"},
        decoding_case{"utf8_bom", one_string(utf8_bom, "\xC3\xA9"), file_encoding::utf8, U"\u00E9"},
        decoding_case{"utf8_bom_and_declaration",
                      one_string(utf8_bom + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", "\xC2\xAC"),
                      file_encoding::utf8, U"\u00AC"},
        decoding_case{"utf16_little_endian",
                      utf16(U"<xml game=\"Vesk\">\r\n<sub id=\"codes\">\n<string "
                            U"id=\"1\">\u00E9\u20AC\U0001F600 &amp;\r\n"
                            U"</string></sub></xml>",
                            true),
                      file_encoding::utf16, U"\u00E9\u20AC\U0001F600 &\n"},
        // The first and the last pair of surrogates.
        decoding_case{"utf16_pairs_at_both_ends",
                      utf16(U"<xml game=\"Vesk\"><sub id=\"codes\"><string id=\"1\">\U00010000\U0010FFFF"
                            U"</string></sub></xml>",
                            false),
                      file_encoding::utf16, U"\U00010000\U0010FFFF"},
        decoding_case{
            "utf16_big_endian_with_declaration",
            utf16(U"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<xml game=\"Vesk\">\r<sub id=\"codes\">"
                  U"<string id=\"1\">\u0100x</string></sub></xml>",
                  false),
            file_encoding::utf16, U"\u0100x"},
        decoding_case{"five_entities", one_string("", "&amp;&lt;&gt;&quot;&apos;"),
                      file_encoding::windows_1252, U"&<>\"'"},
        // A reference gives its code point, in whichever encoding.
        decoding_case{"references", one_string("", "&#65;&#x42;&#x20AC;&#128;&#x1F600;&#1114111;"),
                      file_encoding::windows_1252, U"AB\u20AC\u0080\U0001F600\U0010FFFF"},
        decoding_case{
            "leading_zeros_of_references",
            one_string("", "&#" + std::string(60, '0') + "65;&#x" + std::string(100, '0') + "42;&#0067;"),
            file_encoding::windows_1252, U"ABC"},
        decoding_case{"references_to_control_characters", one_string(utf8_bom, "&#1;&#x1F;&#x7F;&#x9F;"),
                      file_encoding::utf8, U"\x01\x1F\x7F\u009F"},
        decoding_case{"references_in_utf8", one_string(utf8_bom, "&#xE9;\xC3\xA9"), file_encoding::utf8,
                      U"\u00E9\u00E9"},
        decoding_case{"line_ends", one_string("", "a\r\nb\nc\rd\r\r\ne\n\r"), file_encoding::windows_1252,
                      U"a\nb\nc\rd\r\ne\n\r"},
        decoding_case{"cdata_as_it_is", one_string("", "x<![CDATA[&amp; <b> \r\n]]]]><![CDATA[>]]>y"),
                      file_encoding::windows_1252, U"x&amp; <b> \n]]>y"},
        decoding_case{"white_space_before_cdata", one_string("", " \t<![CDATA[ ]]> "),
                      file_encoding::windows_1252, U" \t  "},
        // Without "<!" in the file, white space alone is a text too.
        decoding_case{"white_space_alone", one_string("", " \t\r\n "), file_encoding::windows_1252,
                      U" \t\n "},
        decoding_case{
            "white_space_alone_in_utf16",
            utf16(U"<xml game=\"Vesk\">\r\n<sub id=\"codes\">\r\n<string id=\"1\"> \r\n</string>\r\n"
                  U"</sub></xml>",
                  true),
            file_encoding::utf16, U" \n"},
        // A CR that ends one piece and a LF that starts the next are two line ends.
        decoding_case{"line_end_across_a_comment", one_string("", "a\r<!-- \r\n -->\nb"),
                      file_encoding::windows_1252, U"a\r\nb"},
        decoding_case{"comments_between_pieces",
                      one_string("", "<!--x-->a<!-- <string> -->&amp;<!---->b<!--y-->"),
                      file_encoding::windows_1252, U"a&b"},
        decoding_case{"comments_with_single_dashes",
                      "<!-- - -->\n<xml game=\"Vesk\"><!--a-b--><sub id=\"codes\"><!-- -x- -->"
                      "<string id=\"1\"><!---x-->a</string></sub></xml><!---->",
                      file_encoding::windows_1252, U"a"},
        decoding_case{"one_space", one_string("", " "), file_encoding::windows_1252, U" "},
        decoding_case{"white_space_only", one_string("", "\r\n\t \r\n"), file_encoding::windows_1252,
                      U"\n\t \n"},
        decoding_case{"greater_than_and_brackets", one_string("", "a > b ]> ]] >"),
                      file_encoding::windows_1252, U"a > b ]> ]] >"},
        decoding_case{"empty_element",
                      std::string("<xml game=\"Vesk\">\r\n<sub id=\"codes\">\r\n<string id=\"1\"/>"
                                  "</sub></xml>"),
                      file_encoding::windows_1252, U""}),
    loc_test::case_name());

// The names that common writers give each encoding, in any case.
TEST(xml_reader, takes_the_common_names_of_each_encoding) {
  // The expected characters tell the encodings apart: 0x80 gives U+20AC under the Latin-1 names
  // too, so those are read as Windows-1252. The ASCII rows use a reference for U+00E9, as a byte
  // above 0x7F is refused there. UTF-8 is tried both with its byte-order mark and without.
  const struct {
    const char* name;
    std::string bom;
    std::string content;
    file_encoding encoding;
    std::u32string chars;
  } cases[] = {
      {"windows-1252", "", "\x80\xE9", file_encoding::windows_1252, U"\u20AC\u00E9"},
      {"CP1252", "", "\x80\xE9", file_encoding::windows_1252, U"\u20AC\u00E9"},
      {"ISO-8859-1", "", "\x80\xE9", file_encoding::windows_1252, U"\u20AC\u00E9"},
      {"iso8859-1", "", "\x80\xE9", file_encoding::windows_1252, U"\u20AC\u00E9"},
      {"Latin1", "", "\x80\xE9", file_encoding::windows_1252, U"\u20AC\u00E9"},
      {"latin-1", "", "\x80\xE9", file_encoding::windows_1252, U"\u20AC\u00E9"},
      {"L1", "", "\x80\xE9", file_encoding::windows_1252, U"\u20AC\u00E9"},
      {"US-ASCII", "", "a&#xE9;", file_encoding::ascii, U"a\u00E9"},
      {"ASCII", "", "a&#xE9;", file_encoding::ascii, U"a\u00E9"},
      {"utf-8", "", "\xC3\xA9", file_encoding::utf8, U"\u00E9"},
      {"UTF8", utf8_bom, "\xC3\xA9", file_encoding::utf8, U"\u00E9"},
  };
  for (const auto& c : cases) {
    // Puts the row's name into each failure message of this pass, which would otherwise show the
    // same source position for every row. A failed ASSERT leaves the whole test, so the rows after
    // it are not tried.
    SCOPED_TRACE(c.name);
    const read_file r =
        read(one_string(c.bom + "<?xml version=\"1.0\" encoding=\"" + c.name + "\"?>\r\n", c.content));
    ASSERT_EQ(r.status, load_status::ok) << r.problems.first[0].what;
    ASSERT_TRUE(r.decoded);
    EXPECT_EQ(r.encoding, c.encoding);
    // at() throws if the table or string is not there, which gtest reports as a failure, while []
    // would read past the end.
    EXPECT_EQ(r.tables.at(0).strings.at(0).content, c.chars);
  }
}

// The value of an id goes through the same decoding as a text. Its CR LF becomes one LF, not the
// space that XML's attribute normalization would give, so a table name with a line end in it keeps
// it.
TEST(xml_reader, attribute_values_decode_as_texts) {
  const read_file r = read(
      "<xml game='Vesk'>\r\n<sub id='Q\"&apos;&amp;&#x41;\r\n\xE9'><string id=\"-2147483648\">x</string>"
      "</sub>\n<!-- c --><sub id=\"\"> </sub><sub id=\"B\"></sub></xml>");
  ASSERT_EQ(r.status, load_status::ok);
  ASSERT_TRUE(r.decoded);
  ASSERT_EQ(r.tables.size(), 3u);
  EXPECT_EQ(r.tables[0].name, U"Q\"'&A\n\u00E9");
  EXPECT_EQ(r.tables[0].line, 2u);
  ASSERT_EQ(r.tables[0].strings.size(), 1u);
  EXPECT_EQ(r.tables[0].strings[0].id, U"-2147483648");
  EXPECT_EQ(r.tables[0].strings[0].line, 3u);
  // An empty name is a valid one and keeps its table. The single space inside that table is layout
  // and makes no string.
  EXPECT_EQ(r.tables[1].name, U"");
  EXPECT_EQ(r.tables[1].line, 4u);
  EXPECT_TRUE(r.tables[1].strings.empty());
  EXPECT_TRUE(r.tables[2].strings.empty());
}

// One file that must not be taken. The line and the word are compared with the first problem
// alone, so a file with several faults has to have the expected one found first.
struct refusal {
  const char* name;
  std::string file;
  std::size_t line;
  // A part of the phrase is enough, which leaves the wording around it free to change. It should
  // be distinctive, since several phrases share words such as "surrogate" or "declaration".
  const char* word;  // in the first problem's phrase
};

void PrintTo(const refusal& c, std::ostream* os) { *os << c.name; }

class refused : public testing::TestWithParam<refusal> {};

// Checks that a file is turned down, where, and with which phrase.
TEST_P(refused, names_the_line) {
  const refusal& c = GetParam();
  const read_file r = read(c.file);
  // A file may be turned down by load() or, once that has taken it, by the decoding of one of its
  // texts. Either counts, so a check can move from one stage to the other without a change here.
  ASSERT_TRUE(r.status == load_status::refused || !r.decoded) << "taken";
  ASSERT_FALSE(r.problems.first.empty());
  EXPECT_EQ(r.problems.first[0].line, c.line) << r.problems.first[0].what;
  EXPECT_NE(r.problems.first[0].what.find(c.word), std::string::npos) << r.problems.first[0].what;
}

std::string two_lines_then(const std::string& rest) {
  return "<xml game=\"Vesk\">\r\n<sub id=\"codes\">\n" + rest;
}

INSTANTIATE_TEST_SUITE_P(
    xml_reader, refused,
    testing::Values(
        // Encodings and their bytes.
        refusal{"other_encoding", one_string("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n", "x"), 1,
                "\"Shift_JIS\""},
        refusal{"utf8_bom_and_windows_1252",
                one_string(utf8_bom + "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n", "x"), 1,
                "byte-order mark"},
        refusal{"utf16_bom_and_utf8",
                utf16(U"<?xml version=\"1.0\" encoding=\"UTF-8\"?><xml game=\"Vesk\"/>", true), 1,
                "byte-order mark"},
        refusal{"utf16_declaration_without_bom",
                one_string("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n", "x"), 1, "UTF-16"},
        refusal{"malformed_declaration", one_string("<?xml version=\"1.0\" encoding=UTF-8?>\n", "x"), 1,
                "declaration"},
        refusal{"utf16_little_endian_without_bom",
                utf16(U"<?xml version=\"1.0\" encoding=\"UTF-16\"?><xml game=\"Vesk\"/>", true).substr(2), 1,
                "UTF-16 without a byte-order mark"},
        refusal{"utf16_big_endian_without_bom_after_white_space",
                utf16(U"\r\n\t\r\n<xml game=\"Vesk\"/>", false).substr(2), 3,
                "UTF-16 without a byte-order mark"},
        refusal{"us_ascii_byte_above_0x7f",
                one_string("<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n", "Caf\xE9"), 4, "above 0x7F"},
        refusal{"encoding_named_on_a_later_line",
                one_string("<?xml version=\"1.0\"\r\n  encoding=\"Shift_JIS\"?>\n", "x"), 2, "\"Shift_JIS\""},
        // The declaration as XML has it: "<?xml" in lower case, version 1.x first, then
        // encoding and standalone, each after white space.
        refusal{"declaration_in_upper_case",
                one_string("<?XML version=\"1.0\" encoding=\"UTF-8\"?>\n", "Caf\xC3\xA9"), 1, "\"<?XML\""},
        refusal{"declaration_in_mixed_case", one_string("<?xMl version=\"1.0\"?>", "x"), 1, "\"<?xMl\""},
        refusal{"declaration_without_version", one_string("<?xml?>", "x"), 1, "without its version"},
        refusal{"declaration_with_encoding_first",
                one_string("<?xml encoding=\"UTF-8\" version=\"1.0\"?>", "x"), 1,
                "does not start with its version"},
        refusal{"declaration_with_standalone_before_encoding",
                one_string("<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?>", "x"), 1,
                "\"encoding\" is out of order"},
        refusal{"declaration_version_2", one_string("<?xml version=\"2.0\"?>", "x"), 1, "\"2.0\""},
        refusal{"declaration_version_without_minor", one_string("<?xml version='1.'?>", "x"), 1, "\"1.\""},
        refusal{"declaration_standalone_maybe",
                one_string("<?xml version=\"1.0\"\nstandalone=\"maybe\"?>", "x"), 2, "\"maybe\""},
        refusal{"declaration_other_attribute", one_string("<?xml version=\"1.0\" Encoding=\"UTF-8\"?>", "x"),
                1, "\"Encoding\""},
        refusal{"declaration_attributes_without_space",
                one_string("<?xml version=\"1.0\"encoding=\"UTF-8\"?>", "x"), 1, "malformed XML declaration"},
        refusal{"utf16_odd_size", utf16(U"<xml game=\"Vesk\">\r\n\r\n</xml>", true) + "x", 3, "odd"},
        refusal{"utf16_lone_high_surrogate", utf16(U"<xml>\n\n", true) + std::string("\x00\xD8\x41\x00", 4),
                3, "surrogate"},
        refusal{"utf16_high_surrogate_then_high_surrogate",
                utf16(U"<xml>\n", true) + std::string("\x3D\xD8\x3D\xD8", 4), 2, "surrogate"},
        refusal{"utf16_high_surrogate_last", utf16(U"<xml>\n", false) + std::string("\xD8\x3D", 2), 2,
                "surrogate"},
        refusal{"utf16_lone_low_surrogate", utf16(U"<xml>\r", false) + std::string("\xDC\x00", 2), 2,
                "surrogate"},
        // A low surrogate is no pair's start, whatever follows it; nor is a high one followed
        // by a unit past the low ones. Each is refused for itself, before the parser would
        // refuse the rest of these files for something else.
        refusal{"utf16_first_low_surrogate_then_the_last",
                utf16(U"<xml>\n", true) + std::string("\x00\xDC\xFF\xDF", 4), 2,
                "surrogate without its pair"},
        refusal{"utf16_last_low_surrogate_then_a_letter",
                utf16(U"<xml>\n\n", false) + std::string("\xDF\xFF\x00\x41", 4), 3,
                "surrogate without its pair"},
        refusal{"utf16_high_surrogate_then_a_unit_past_the_low_ones",
                utf16(U"<xml>\n", true) + std::string("\xFF\xDB\x00\xE0", 4), 2,
                "surrogate without its pair"},
        refusal{"utf16_zero", utf16(std::u32string(U"<xml>\n") + U'\0', true), 2, "zero byte"},
        refusal{"zero_byte", one_string("", std::string("a\0b", 3)), 3, "zero byte"},
        refusal{"utf8_cut_sequence", one_string(utf8_bom, "\xC3"), 3, "UTF-8"},
        refusal{"utf8_overlong", one_string(utf8_bom, "\xC0\xAF"), 3, "UTF-8"},
        refusal{"utf8_overlong_three_bytes", one_string("<?xml version=\"1.0\"?>", "\xE0\x80\xAF"), 3,
                "UTF-8"},
        refusal{"utf8_surrogate", one_string(utf8_bom, "\xED\xA0\x80"), 3, "UTF-8"},
        refusal{"utf8_beyond_unicode", one_string(utf8_bom, "\xF4\x90\x80\x80"), 3, "UTF-8"},
        refusal{"utf8_stray_continuation", one_string(utf8_bom, "ab\x80"), 3, "UTF-8"},
        refusal{"utf8_noncharacter_fffe", one_string(utf8_bom, "a\xEF\xBF\xBE"), 3, "U+FFFE"},
        refusal{"utf8_noncharacter_ffff", one_string("<?xml version=\"1.0\"?>", "\xEF\xBF\xBF"), 3, "U+FFFF"},
        refusal{"utf16_noncharacter", utf16(U"<xml>\r\n\uFFFE", true), 2, "U+FFFE"},
        refusal{"utf16_noncharacter_ffff", utf16(U"<xml>\n\uFFFF", false), 2, "U+FFFF"},
        refusal{"utf8_in_windows_1252_file_is_taken_but_latin1_in_utf8_is_not",
                one_string(utf8_bom, "Caf\xE9"), 3, "UTF-8"},
        // Entities and references, on the line of the reference.
        refusal{"undefined_entity", one_string("", "a\r\n&nbsp;"), 4, "undefined entity \"&nbsp;\""},
        refusal{"bare_ampersand", one_string("", "fish & chips"), 3, "'&'"},
        refusal{"ampersand_without_semicolon", one_string("", "&amp"), 3, "'&'"},
        refusal{"empty_entity", one_string("", "&;"), 3, "undefined entity"},
        refusal{"reference_to_zero", one_string("", "&#0;"), 3, "zero"},
        refusal{"reference_to_zero_hex", one_string("", "&#x0000;"), 3, "zero"},
        refusal{"reference_to_surrogate", one_string("", "&#xD800;"), 3, "surrogate"},
        refusal{"reference_beyond_unicode", one_string("", "&#x110000;"), 3, "beyond Unicode"},
        refusal{"reference_far_beyond_unicode", one_string("", "&#99999999999999999999;"), 3,
                "beyond Unicode"},
        refusal{"reference_to_fffe", one_string("", "&#xFFFE;"), 3, "U+FFFE"},
        refusal{"reference_to_ffff", one_string(utf8_bom, "&#65535;"), 3, "U+FFFF"},
        refusal{"reference_to_zero_after_many_zeros", one_string("", "&#x" + std::string(80, '0') + ";"), 3,
                "zero character"},
        refusal{"zeros_without_semicolon", one_string("", "&#" + std::string(80, '0') + "65 "), 3, "'&'"},
        refusal{"empty_reference", one_string("", "&#;"), 3, "malformed"},
        refusal{"empty_hex_reference", one_string("", "&#x;"), 3, "malformed"},
        refusal{"malformed_reference", one_string("", "&#12a;"), 3, "malformed"},
        refusal{"upper_case_x_is_not_xml", one_string("", "&#X41;"), 3, "malformed"},
        refusal{"entity_in_attribute", two_lines_then("<string id=\"&x;\">a</string></sub></xml>"), 3,
                "undefined entity"},
        refusal{"cdata_end_in_text", one_string("", "a]]>"), 3, "]]>"},
        // Nodes the extractor does not write.
        refusal{"doctype", "<!DOCTYPE xml [<!ENTITY a \"b\">]>\n" + one_string("", "&a;"), 1, "DOCTYPE"},
        refusal{"processing_instruction", two_lines_then("<?x y?></sub></xml>"), 3, "processing instruction"},
        refusal{"processing_instruction_in_string", one_string("", "a<?x?>"), 3, "processing instruction"},
        refusal{"declaration_after_start", "\n<?xml version=\"1.0\"?>" + one_string("", "x"), 2,
                "declaration"},
        refusal{"declaration_in_upper_case_after_start", "\n<?XML version=\"1.0\"?>" + one_string("", "x"), 2,
                "declaration"},
        refusal{"double_dash_in_comment", one_string("", "a<!-- a -- b -->"), 3, "\"--\" inside a comment"},
        refusal{"double_dash_in_comment_between_tables", two_lines_then("<!--\n-\n--\n--></sub></xml>"), 5,
                "\"--\" inside a comment"},
        refusal{"comment_ending_three_dashes", "<xml game=\"Vesk\"/>\n<!-- a --->", 2, "\"--->\""},
        refusal{"cdata_outside_root", "<xml game=\"Vesk\"/>\r\n<![CDATA[]]>\n", 2, "CDATA"},
        // The parser's end mark is the file's last byte: a '>' there after the last tag.
        refusal{"greater_than_after_root", "<xml game=\"Vesk\">\r\n</xml>>", 2, "text outside the root"},
        refusal{"greater_than_after_empty_root", "<xml game=\"Vesk\"/>\n\n>", 3, "text outside the root"},
        refusal{"greater_than_after_comment", "<xml game=\"Vesk\"></xml ><!-- -->>", 1,
                "text outside the root"},
        refusal{"bom_twice", one_string(utf8_bom + utf8_bom, "x"), 1, "text outside"},
        refusal{"wrong_root", "<xmls game=\"Vesk\"/>", 1, "<xmls>"},
        refusal{"root_without_game", "<xml>\r\n<sub id=\"codes\"/></xml>", 1, "without its attribute"},
        refusal{"other_game", "<xml game=\"Vesx\"/>", 1, "game"},
        refusal{"second_root_attribute", "<xml game=\"Vesk\"\n version=\"2\"/>", 2, "\"version\""},
        refusal{"second_root", "<xml game=\"Vesk\"/>\n\n<xml game=\"Vesk\"/>", 3, "second root"},
        refusal{"text_after_root", "<xml game=\"Vesk\"/>\nx", 2, "outside the root"},
        refusal{"text_in_root", "<xml game=\"Vesk\">\r\n x <sub id=\"a\"/></xml>", 2, "outside the sub"},
        refusal{"other_element_in_root", "<xml game=\"Vesk\">\r\n<table id=\"a\"/></xml>", 2, "<table>"},
        refusal{"misspelt_id", "<xml game=\"Vesk\">\r\n<sub\r\nid_=\"a\"/></xml>", 3, "\"id_\""},
        refusal{"sub_without_id", "<xml game=\"Vesk\">\r\n<sub/></xml>", 2, "without its attribute"},
        refusal{"sub_second_attribute", "<xml game=\"Vesk\">\r<sub id=\"a\" id=\"b\"/></xml>", 2,
                "after the first"},
        refusal{"text_in_sub", two_lines_then("\t<string id=\"1\">a</string> b\n</sub></xml>"), 3,
                "outside the string"},
        refusal{"cdata_in_sub", two_lines_then("<![CDATA[x]]></sub></xml>"), 3, "outside the string"},
        refusal{"other_element_in_sub", two_lines_then("<strings id=\"1\"/></sub></xml>"), 3, "<strings>"},
        refusal{"string_without_id", two_lines_then("\n<string>a</string></sub></xml>"), 4,
                "without its attribute"},
        refusal{"string_with_other_attribute", two_lines_then("<string ID=\"1\">a</string></sub></xml>"), 3,
                "\"ID\""},
        refusal{"element_in_string", one_string("", "a<b>c</b>"), 3, "<b> inside a string"},
        refusal{"less_than_in_attribute", "<xml game=\"Vesk\">\r\n<sub id=\"a<b\"/></xml>", 2, "'<'"},
        // Not well-formed, at the line where the parser stopped.
        refusal{"unclosed_string", two_lines_then("<string id=\"1\">a\n</sub></xml>"), 4, "not well-formed"},
        refusal{"end_of_file_in_a_tag", two_lines_then("\n<string id=\"1"), 4, "not well-formed"},
        refusal{"unquoted_attribute", two_lines_then("<string id=1>a</string></sub></xml>"), 3,
                "not well-formed"},
        refusal{"lone_cr_counts_as_a_line",
                "<xml game=\"Vesk\">\r\r<sub id=\"codes\">\r\n<string id=\"1\">a</strin>", 4,
                "not well-formed"},
        refusal{"empty_file", "", 1, "no element"}, refusal{"white_space_only", " \r\n ", 1, "no element"}),
    loc_test::case_name());

// A wrong shape does not stop the check of the file: the reader goes on, counts further problems
// and keeps the first ones.
TEST(xml_reader, counts_every_shape_problem_and_keeps_ten) {
  std::string file = "<xml game=\"Vesk\">\n";
  // Each line has one fault, the attribute "ix" where "id" belongs. The total of 12 shows that it
  // is counted once and not a second time as a missing id.
  for (int i = 0; i < 12; ++i) file += "<sub id=\"a\"><string ix=\"1\"/></sub>\n";
  file += "</xml>";
  const read_file r = read(file);
  EXPECT_EQ(r.status, load_status::refused);
  EXPECT_EQ(r.problems.total, 12u);
  ASSERT_EQ(r.problems.first.size(), report::problem_list::kept);
  for (std::size_t i = 0; i < r.problems.first.size(); ++i) EXPECT_EQ(r.problems.first[i].line, i + 2);
}

// Every byte the LOC file holds comes back as its Windows-1252 character, in table names,
// ids and texts, through the extractor's own output.
TEST(xml_reader, reads_the_extractors_output_as_the_loc_files_bytes) {
  using loc_test::loc_string;
  using loc_test::loc_subdir;
  // The loop starts at 1 because a zero byte in the file is refused, as the case zero_byte shows.
  std::string all_bytes;
  for (int b = 1; b < 256; ++b) all_bytes += static_cast<char>(b);
  // The ids include both ends of int and a negative one. The texts are those most easily lost:
  // none at all, a single space, a lone CR, and CR next to LF. As the reader folds a plain CR LF
  // into LF, a text that holds both comes back whole only if the extractor writes it in some other
  // way.
  const std::vector<loc_string> codes = {{0, "a&b<c>\"d'e"},  {-1, ""}, {INT_MIN, "\r\n\x01\xFF"},
                                         {7, all_bytes},      {8, " "}, {INT_MAX, "\r"},
                                         {9, "]]>\n\n\r\r\n"}};
  // Some tables have no strings and one has no name, and they must still come back in their
  // places. Id 2 occurs in two tables, as ids are told apart only within a table.
  const std::vector<loc_subdir> subdirs = {
      {"ABCD", {{1, "x\ny"}, {2, all_bytes}}}, {"", {}},    {"Q\"", {{2, "'"}}}, {"'\"&<", {{3, " "}}},
      {"\r\n\x80\xFF", {{4, "\r\r"}}},         {"\t> ", {}}};
  struct expected_table {
    std::string name;
    std::vector<loc_string> strings;
  };
  // The table "codes" comes first and the subdirectories follow in the order given, which lets the
  // loop below compare by position.
  std::vector<expected_table> expected = {{"codes", codes}};
  for (const loc_subdir& s : subdirs) expected.push_back({s.name, s.strings});

  const loc_test::converted c = loc_test::convert_bytes(loc_test::make_loc(codes, subdirs));
  // Checked before the text is read, so that a failure of the extractor is not taken for one of
  // the reader.
  ASSERT_EQ(c.result, outcome::success);
  const read_file r = read(c.text);
  ASSERT_EQ(r.status, load_status::ok) << r.problems.first[0].what;
  ASSERT_TRUE(r.decoded) << r.problems.first[0].what;
  EXPECT_EQ(r.encoding, file_encoding::windows_1252);
  ASSERT_EQ(r.tables.size(), expected.size());
  // Sizes are asserted before the elements are indexed, here and for the strings of each table.
  // Names and texts are expected as one character for each byte, so a line end that changed or a
  // byte that was dropped shows up as a difference.
  for (std::size_t t = 0; t < expected.size(); ++t) {
    EXPECT_EQ(r.tables[t].name, chars_1252(expected[t].name)) << t;
    ASSERT_EQ(r.tables[t].strings.size(), expected[t].strings.size()) << t;
    for (std::size_t i = 0; i < expected[t].strings.size(); ++i) {
      // The id is compared as decimal text: INT_MIN must read "-2147483648", with no plus sign,
      // padding or leading zero.
      EXPECT_EQ(r.tables[t].strings[i].id, chars_1252(std::to_string(expected[t].strings[i].id)));
      EXPECT_EQ(r.tables[t].strings[i].content, chars_1252(expected[t].strings[i].text)) << t << " " << i;
    }
  }
}

TEST(xml_reader, reads_the_fixture_with_every_kind_of_entry) {
  const loc_test::converted c = loc_test::convert_bytes(loc_test::every_kind_of_entry());
  ASSERT_EQ(c.result, outcome::success);
  ASSERT_EQ(c.text, loc_test::every_kind_of_entry_xml);
  const read_file r = read(c.text);
  ASSERT_EQ(r.status, load_status::ok);
  ASSERT_TRUE(r.decoded);
  ASSERT_EQ(r.tables.size(), 3u);
  EXPECT_EQ(r.tables[0].name, U"codes");
  ASSERT_EQ(r.tables[0].strings.size(), 3u);
  // An entry with an empty text is still a string of its table, not a gap.
  EXPECT_EQ(r.tables[0].strings[0].content, U"");
  EXPECT_EQ(r.tables[0].strings[1].content, U"Fish & <Chips>");
  EXPECT_EQ(r.tables[0].strings[2].id, U"-2");
  EXPECT_EQ(r.tables[0].strings[2].line, 5u);
  EXPECT_EQ(r.tables[1].name, U"MENU");
  ASSERT_EQ(r.tables[1].strings.size(), 2u);
  EXPECT_EQ(r.tables[1].strings[0].content, U"It's");
  EXPECT_EQ(r.tables[1].strings[1].content, U"Caf\u00E9 5\u00AC");
  EXPECT_EQ(r.tables[2].name, U"HUD");
  EXPECT_EQ(r.tables[2].line, 11u);
  EXPECT_TRUE(r.tables[2].strings.empty());
}

// Deep nesting inside a string is refused without a deep walk of the tree.
TEST(xml_reader, refuses_deep_nesting_inside_a_string) {
  // Deep enough that a walk with one call for each level would fail: a stack of 1 MB would leave
  // about five bytes a level. The parse and the freeing of the tree have to cope with the same
  // depth.
  const int depth = 200000;
  std::string content;
  for (int i = 0; i < depth; ++i) content += "<b>";
  for (int i = 0; i < depth; ++i) content += "</b>";
  const read_file r = read(one_string("", content));
  EXPECT_EQ(r.status, load_status::refused);
  // Just one problem for 200000 elements: the outermost <b> is reported and those inside it are
  // not visited. The assertion also guards the index on the next line.
  ASSERT_EQ(r.problems.total, 1u);
  EXPECT_EQ(r.problems.first[0].line, 3u);
}

// Running out of memory has a status of its own, apart from refused, since it says nothing about
// whether the file is well formed.
TEST(xml_reader, stops_at_the_memory_ceiling) {
  const std::string file = loc_test::convert_bytes(loc_test::many_strings_loc(2000)).text;
  // The file alone fits under this ceiling with 1000 bytes to spare, so it is what the reader
  // needs beyond the file's bytes that must run out.
  xml::set_max_pool_size(file.size() + 1000);
  const read_file r = read(file);
  // The ceiling holds for later loads as well, so it is put back right after the read and before
  // any check. Left low, it would make the tests that follow fail.
  xml::set_max_pool_size(xml::max_pool_size);
  EXPECT_EQ(r.status, load_status::out_of_memory);
  // One byte less than the file itself, so here the size of the input is already too much.
  xml::set_max_pool_size(file.size() - 1);
  const read_file too_big = read(file);
  xml::set_max_pool_size(xml::max_pool_size);
  EXPECT_EQ(too_big.status, load_status::out_of_memory);
  // The same file under the usual ceiling is taken, which shows that the two failures came from
  // the limit and left nothing behind that hinders another load.
  const read_file whole = read(file);
  EXPECT_EQ(whole.status, load_status::ok);
  EXPECT_EQ(whole.tables.size(), 2u);
}

}  // namespace

// The quick comparison takes the extractor's own form of any bytes, and nothing else: any
// other form of the same characters is left to decode.
TEST(xml_reader, written_as_takes_the_extractors_form_alone) {
  std::string all_bytes;
  for (int b = 1; b < 256; ++b) all_bytes += static_cast<char>(b);
  // The first string holds each byte but zero, the second none and the third a CR LF. The last two
  // are reached at the end of the loop.
  const loc_test::converted c =
      loc_test::convert_bytes(loc_test::make_loc({{1, all_bytes}, {2, ""}, {3, "\r\n"}}));
  ASSERT_EQ(c.result, outcome::success);
  // A false answer does not mean that the text differs. "&#97;b" decodes to "ab" and is still not
  // taken, so a caller must decode before it calls two texts unequal. The stride is the distance
  // between the bytes to compare: with 2, the four bytes "a\0b\0" are compared as "ab".
  const struct {
    const char* name;
    std::string file;
    std::string bytes;
    std::size_t stride;
    bool taken;
  } cases[] = {
      {"every byte as the extractor writes it", c.text, all_bytes, 1, true},
      {"a text shorter than the bytes", one_string("", "ab"), "abc", 1, false},
      {"a text longer than the bytes", one_string("", "abc"), "ab", 1, false},
      {"a character reference", one_string("", "&#97;b"), "ab", 1, false},
      {"a CDATA section", one_string("", "<![CDATA[ab]]>"), "ab", 1, false},
      {"a comment between pieces", one_string("", "a<!---->b"), "ab", 1, false},
      {"a lone LF for an LF", one_string("", "a\nb"), "a\nb", 1, false},
      {"an apostrophe as it is", one_string("", "a'b"), "a'b", 1, false},
      {"a byte above 0x7F in a UTF-8 file", one_string(utf8_bom, "\xC3\xA9"), "\xE9", 1, false},
      {"ASCII in a UTF-8 file", one_string(utf8_bom, "a&amp;b"), "a&b", 1, true},
      {"the first bytes of pairs", one_string("", "ab"), std::string("a\0b\0", 4), 2, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The file is loaded here and not through read(), because the calls below need the loaded
    // document and its undecoded items, which read() does not return.
    std::unique_ptr<char[]> data(new char[k.file.size()]);
    std::memcpy(data.get(), k.file.data(), k.file.size());
    xml::extracted_xml x;
    report::problem_list problems;
    ASSERT_EQ(x.load(std::move(data), k.file.size(), problems), load_status::ok);
    xml::extracted_xml::cursor cursor = x.tables();
    xml::table_item table;
    xml::string_item string;
    // The cursor has to stand on a table before it can give a string. The checks that follow are
    // about the first string of the first table.
    ASSERT_TRUE(cursor.next_table(table));
    ASSERT_TRUE(cursor.next_string(string));
    // The count is in characters, not in bytes: four bytes at a stride of 2 are two characters.
    const std::size_t n = k.bytes.size() / k.stride;
    EXPECT_EQ(x.written_as(string.content, k.bytes.data(), n, k.stride), k.taken);
    // The first string has the id 1 in each of these files, those of one_string and the
    // extractor's own, so the comparison is tried on an attribute's value too.
    EXPECT_TRUE(x.written_as(string.id, "1", 1, 1));
    // The start that stands as written, up to a CR, and the rest decoded from there: the
    // characters of the whole text.
    const xml::extracted_xml::written_start start =
        x.written_part(string.content, k.bytes.data(), n, k.stride);
    // The two calls part over CR: the text with every byte is taken by written_as(), yet its start
    // is not whole, because the bytes include 0x0D. A caller therefore must not read "not whole"
    // as "not as written".
    EXPECT_EQ(start.whole, k.taken && k.bytes.find('\r') == std::string::npos);
    std::u32string chars;
    // These characters are taken from the compared bytes, not from the file, so a start that
    // counts one too many shows up at once. With the text "abc" and the bytes "ab" it may cover at
    // most two, and the "c" has to come from the decoding.
    for (std::size_t i = 0; i < start.chars; ++i)
      chars += charset::windows_1252_char(static_cast<unsigned char>(k.bytes[i * k.stride]));
    // Appends what it is given, as the characters may arrive in more than one piece. The pointer
    // does not own the string and must be set before the sink is used.
    struct : xml::char_sink {
      std::u32string* out;
      void put(const char32_t* p, std::size_t m) override { out->append(p, m); }
    } rest;
    rest.out = &chars;
    // Decoding takes up where the start left off. Neither a character twice nor one left out would
    // pass the comparison with the whole text below.
    ASSERT_TRUE(x.decode(string.content, start, rest, problems));
    std::u32string whole;
    // The same text decoded from its beginning is the measure for the two parts together. It is
    // checked for the rows that are not taken as well, where the start may cover only some of the
    // text.
    ASSERT_TRUE(x.decode(string.content, whole, problems));
    EXPECT_EQ(chars, whole);
    // Only the extractor's own file has a second and a third string; those made by one_string end
    // after the first.
    if (k.file == c.text) {
      ASSERT_TRUE(cursor.next_string(string));
      // No bytes against an empty text is a match, so a length of zero is a valid one to ask
      // about.
      EXPECT_TRUE(x.written_as(string.content, "", 0, 1));
      ASSERT_TRUE(cursor.next_string(string));
      // A CR does not keep written_as() from taking a text, even one made of nothing but a line
      // end.
      EXPECT_TRUE(x.written_as(string.content, "\r\n", 2, 1));
    }
  }
}
