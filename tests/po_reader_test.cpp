// The PO reader: the same messages in every layout PO allows, what is refused and on which
// line, and each escape decoded over the file's own bytes.
#include "po/po_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"

namespace {

using po::read_status;

struct read_file {
  std::string bytes;  // decoded over in place; the entries point into it
  read_status status = read_status::ok;
  po::catalog catalog;
  report::problem_list problems;
};

read_file read(const std::string& text) {
  read_file r;
  r.bytes = text;
  r.status = po::read_po(r.bytes.data(), r.bytes.size(), r.catalog, r.problems);
  return r;
}

// A message as a test expects it.
struct message {
  std::string context, id, str;
  bool has_context, fuzzy;
  std::size_t line;
};

std::vector<message> messages_of(const po::catalog& c) {
  std::vector<message> m;
  for (const po::entry& e : c.entries)
    m.push_back({std::string(e.context()), std::string(e.id()), std::string(e.str()), e.has_context(),
                 e.fuzzy(), e.line()});
  return m;
}

bool operator==(const message& a, const message& b) {
  return a.context == b.context && a.id == b.id && a.str == b.str && a.has_context == b.has_context &&
         a.fuzzy == b.fuzzy && a.line == b.line;
}
void PrintTo(const message& m, std::ostream* os) {
  *os << "{line " << m.line << (m.has_context ? " ctxt \"" + m.context + "\"" : std::string()) << " \""
      << m.id << "\" -> \"" << m.str << "\"" << (m.fuzzy ? " fuzzy" : "") << "}";
}

const char* const header =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n";

// The messages that every layout below writes: a context, a fuzzy one, a line break, a
// character beyond ASCII and an empty translation. Lines differ by layout.
std::vector<message> expected_messages(std::size_t first, std::size_t second, std::size_t third) {
  return {{"menu", "Open",
           "\xC3\x96"
           "ffnen",
           true, false, first},
          {"", "Line one\nLine two", "Zeile eins\nZeile zwei", false, true, second},
          {"", "Quit", "", false, false, third}};
}

struct layout {
  const char* name;
  std::string file;
  std::size_t first, second, third;  // each message's line
  bool has_header;
};

void PrintTo(const layout& c, std::ostream* os) { *os << c.name; }

class po_layouts : public testing::TestWithParam<layout> {};

TEST_P(po_layouts, give_the_same_messages) {
  const layout& c = GetParam();
  const read_file r = read(c.file);
  ASSERT_EQ(r.status, read_status::ok) << (r.problems.first.empty() ? "" : r.problems.first[0].what);
  EXPECT_EQ(r.catalog.has_header, c.has_header);
  EXPECT_EQ(messages_of(r.catalog), expected_messages(c.first, c.second, c.third));
}

std::string crlf(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

// `s` with the first `from` in it written as `to`.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  return s.replace(s.find(from), from.size(), to);
}

const std::string plain = std::string(header) +
                          "\n"
                          "msgctxt \"menu\"\n"
                          "msgid \"Open\"\n"
                          "msgstr \"\xC3\x96"
                          "ffnen\"\n"
                          "\n"
                          "#, fuzzy\n"
                          "msgid \"Line one\\nLine two\"\n"
                          "msgstr \"Zeile eins\\nZeile zwei\"\n"
                          "\n"
                          "msgid \"Quit\"\n"
                          "msgstr \"\"\n";

// As msgcat writes a text with a line break: an empty first string, one piece a line.
const std::string wrapped = std::string(header) +
                            "\n"
                            "#. a comment for translators\n"
                            "#: src/menu.c:12\n"
                            "msgctxt \"menu\"\n"
                            "msgid \"Open\"\n"
                            "msgstr \"\xC3\x96"
                            "ffnen\"\n"
                            "\n"
                            "#, fuzzy, c-format\n"
                            "#| msgid \"Line one\"\n"
                            "msgid \"\"\n"
                            "\"Line one\\n\"\n"
                            "\"Line two\"\n"
                            "msgstr \"\"\n"
                            "\"Zeile eins\\n\"\n"
                            "\"Zeile zwei\"\n"
                            "\n"
                            "msgid \"Quit\"\n"
                            "msgstr \"\"\n"
                            "\n"
                            "#~ msgid \"Gone\"\n"
                            "#~ msgstr \"\"\n"
                            "#~ \"Weg\"\n";

// Blank lines inside the string lists, white space and a CR on some: each string after one
// still continues its keyword, as gettext, polib and the Translate Toolkit read it.
const std::string blank_lines_inside = std::string(header) +
                                       "\n"
                                       "msgctxt \"me\"\n"
                                       "\n"
                                       "\"nu\"\n"
                                       "msgid \"Open\"\n"
                                       "msgstr \"\xC3\x96\"\n"
                                       "  \t\n"
                                       "\n"
                                       "\"ffnen\"\n"
                                       "\n"
                                       "#, fuzzy\n"
                                       "msgid \"\"\n"
                                       "\"Line one\\n\"\n"
                                       "\n"
                                       "\"Line two\"\n"
                                       "msgstr \"\"\n"
                                       "\"Zeile eins\\n\"\n"
                                       "\r\n"
                                       "\"Zeile zwei\"\n"
                                       "\n"
                                       "msgid \"Quit\"\n"
                                       "msgstr \"\"\n"
                                       "\n"
                                       "\"\"\n";

// A backslash that ends a line inside a string: the string goes on at the next line's first
// byte, as gettext joins them (an escape after the join, a line of a backslash alone, an
// empty string over two lines), and the lines after it keep their numbers.
const std::string backslash_line_ends = std::string(header) +
                                        "\n"
                                        "msgctxt \"me\\\n"
                                        "nu\"\n"
                                        "msgid \"Op\\\n"
                                        "en\"\n"
                                        "msgstr \"\xC3\x96\\\n"
                                        "\\\n"
                                        "ffnen\"\n"
                                        "\n"
                                        "#, fuzzy\n"
                                        "msgid \"Line one\\n\\\n"
                                        "Line two\"\n"
                                        "msgstr \"Zeile eins\\\n"
                                        "\\nZeile zwei\"\n"
                                        "\n"
                                        "msgid \"Quit\"\n"
                                        "msgstr \"\\\n"
                                        "\"\n";

// Domain lines naming one domain, the first after a flags comment, which gettext drops
// with the comments before a domain line: it marks no message.
std::string with_domain_lines() {
  return "#, fuzzy\ndomain \"game\"\n" + replaced(plain, "#, fuzzy", "domain \"game\"\n#, fuzzy");
}

INSTANTIATE_TEST_SUITE_P(
    po_reader, po_layouts,
    testing::Values(
        layout{"plain", plain, 5, 10, 13, true},
        layout{"msgcat_wrapped_with_comments_and_obsolete", wrapped, 7, 13, 20, true},
        layout{"crlf", crlf(plain), 5, 10, 13, true},
        // A CR doubled before each LF, as a second conversion to CR LF leaves it.
        layout{"cr_cr_lf", crlf(crlf(plain)), 5, 10, 13, true},
        layout{"bom_and_crlf", "\xEF\xBB\xBF" + crlf(wrapped), 7, 13, 20, true},
        layout{"no_header_no_blank_lines_no_final_line_end",
               "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"\xC3\x96"
               "ffnen\"\n#,fuzzy\nmsgid \"Line one\\n\"\n"
               "\"Line two\"\nmsgstr \"Zeile eins\\nZeile zwei\"\nmsgid \"Quit\"\nmsgstr \"\"",
               1, 5, 8, false},
        // White space before keywords and strings, around flags, after strings; several
        // strings on one line; pieces split anywhere, inside a character written as escapes too.
        layout{"white_space_and_pieces",
               "\t msgctxt\t\"me\" \"nu\"  \n  msgid\"Open\"\n msgstr \"\\303\"\n\t\"\\226"
               "ffnen\"\t\n\n"
               "#,  c-format ,fuzzy ,no-wrap\n"
               "  msgid \"Line \"\n   \"one\\nLine two\"\nmsgstr \"Zeile eins\\n\" \"Zeile zwei\"\n\n\n"
               "msgid \"Quit\"\nmsgstr \"\"\n",
               1, 7, 12, false},
        // Flags split on white space alone, as gettext splits them.
        layout{"flags_split_on_white_space", replaced(plain, "#, fuzzy", "#, c-format\tfuzzy  no-wrap"), 5,
               10, 13, true},
        layout{"blank_lines_inside_string_lists", blank_lines_inside, 5, 15, 24, true},
        layout{"backslash_line_ends", backslash_line_ends, 5, 14, 19, true},
        layout{"backslash_line_ends_crlf", crlf(backslash_line_ends), 5, 14, 19, true},
        layout{"domain_lines", with_domain_lines(), 7, 13, 16, true},
        // Comments between a message's keywords; a flags comment there is the message's own,
        // one before an obsolete message that one's.
        layout{"comments_between_keywords",
               "msgctxt \"menu\"\n# translator\nmsgid \"Open\"\n\nmsgstr \"\xC3\x96"
               "ffnen\"\n"
               "#, fuzzy\n#~ msgid \"Old\"\n#~ msgstr \"Alt\"\n"
               "msgid \"Line one\\nLine two\"\n#, fuzzy\nmsgstr \"Zeile eins\\nZeile zwei\"\n"
               "#\n#. x\nmsgid \"Quit\"\n# after\nmsgstr \"\"\n",
               1, 9, 14, false},
        // The header in a later place, its charset spelled otherwise; the header itself
        // fuzzy, as a template's is.
        layout{"header_after_comments_charset_utf8_lower_case",
               "# Translation of the menu.\n#, fuzzy\nmsgid \"\"\nmsgstr \"Project-Id-Version: x\\n\"\n"
               "\"content-type: text/plain; charset=utf8\\n\"\n\n" +
                   plain.substr(std::string(header).size()),
               8, 13, 16, true},
        layout{"header_without_charset",
               "msgid \"\"\nmsgstr \"Project-Id-Version: x\\n\"\n\n" +
                   plain.substr(std::string(header).size() + 1),
               4, 9, 12, true}),
    loc_test::case_name());

struct refusal {
  const char* name;
  std::string file;
  std::size_t line;
  std::string what;  // the first problem's phrase
  std::size_t total;
};

void PrintTo(const refusal& c, std::ostream* os) { *os << c.name; }

class po_refused : public testing::TestWithParam<refusal> {};

TEST_P(po_refused, says_what_and_where) {
  const refusal& c = GetParam();
  const read_file r = read(c.file);
  ASSERT_EQ(r.status, read_status::refused);
  ASSERT_FALSE(r.problems.first.empty());
  EXPECT_EQ(r.problems.first[0].what, c.what);
  EXPECT_EQ(r.problems.first[0].line, c.line);
  EXPECT_EQ(r.problems.total, c.total);
}

const std::string not_po = "a line that is not PO (no keyword, string or comment)";
const std::string cr_alone =
    "line ends of CR alone (an editor's \"Macintosh (CR)\" setting): "
    "save the file with LF or CR LF line ends";
const std::string second_domain = ": give each domain a PO file of its own";
// The one message "a" -> "b" after `before`.
std::string one_message_after(const std::string& before) { return before + "msgid \"a\"\nmsgstr \"b\"\n"; }
std::string ascii_header(const std::string& charset) {
  return "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=" + charset + "\\n\"\n\n";
}
std::string beyond_ascii(const std::string& charset, const std::string& what = "a byte above 0x7F") {
  return what + ", which the header's charset \"" + charset +
         "\" does not have: save the file as UTF-8, with charset=UTF-8 in the header";
}
const std::string one = "msgid \"a\"\nmsgstr \"b\"\n";

INSTANTIATE_TEST_SUITE_P(
    po_reader, po_refused,
    testing::Values(
        // Files that are no PO at all.
        refusal{"csv", "id,text\n1,Open\n", 1, not_po, 1},
        refusal{"xml", "<?xml version=\"1.0\"?>\n<xml/>\n", 1, not_po, 1},
        refusal{"loc_binary", std::string("LOC\x01\x00\x00\x00\x10\x00\n\xFF", 12), 1, not_po, 1},
        // Other encodings than UTF-8, told by their marks or, without one, by where the zero
        // bytes stand among the ASCII ones.
        refusal{"utf16_le_mark", std::string("\xFF\xFEm\0s\0g\0", 8), 1,
                "UTF-16 (the file starts with its byte-order mark): save it as UTF-8", 1},
        refusal{"utf16_be_mark", std::string("\xFE\xFF\0#\0 ", 6), 1,
                "UTF-16 (the file starts with its byte-order mark): save it as UTF-8", 1},
        refusal{"utf16_le", std::string("m\0s\0g\0i\0d\0", 10), 1,
                "UTF-16 LE without a byte-order mark: save it as UTF-8", 1},
        refusal{"utf16_be", std::string("\0#\0 \0x\0\n", 8), 1,
                "UTF-16 BE without a byte-order mark: save it as UTF-8", 1},
        refusal{"utf32_le_mark", std::string("\xFF\xFE\0\0m\0\0\0", 8), 1,
                "UTF-32 (the file starts with its byte-order mark): save it as UTF-8", 1},
        refusal{"utf32_be_mark", std::string("\0\0\xFE\xFF\0\0\0#", 8), 1,
                "UTF-32 (the file starts with its byte-order mark): save it as UTF-8", 1},
        refusal{"utf32_le", std::string("#\0\0\0\n\0\0\0", 8), 1,
                "UTF-32 LE without a byte-order mark: save it as UTF-8", 1},
        refusal{"utf32_be", std::string("\0\0\0m\0\0\0s", 8), 1,
                "UTF-32 BE without a byte-order mark: save it as UTF-8", 1},
        // Line ends of CR alone, which gettext's tools read as one line: refused at once,
        // whatever starts the file.
        refusal{"cr_line_ends", "# Translation\rmsgid \"a\"\rmsgstr \"b\"\r", 1, cr_alone, 1},
        refusal{"cr_line_ends_keyword_first", "msgid \"a\"\rmsgstr \"b\"\r\rmsgid \"c\"\rmsgstr \"d\"\r", 1,
                cr_alone, 1},
        refusal{"cr_line_ends_blank_lines_first", "\r\r  msgid \"a\"\rmsgstr \"b\"\r", 1, cr_alone, 1},
        refusal{"cr_line_ends_after_bom", "\xEF\xBB\xBF#\r" + one, 1, cr_alone, 1},
        refusal{"unknown_keyword", one + "msgfoo \"x\"\n", 3, not_po, 1},
        refusal{"keyword_run_into_text", "msgidx \"a\"\n", 1, not_po, 1},
        refusal{"msgstr_index_not_closed", "msgid \"a\"\nmsgstr[0 \"b\"\n", 2, not_po, 1},
        // Strings.
        refusal{"keyword_without_string", "msgid\n\"a\"\nmsgstr \"\"\n", 1,
                "msgid without its string on its line", 1},
        refusal{"keyword_then_text", "msgid \"a\"\nmsgstr b\n", 2, "msgstr without its string on its line",
                1},
        refusal{"string_not_closed", "msgid \"a\nmsgstr \"b\"\n", 1, "a string is not closed on its line", 1},
        refusal{"string_not_closed_before_crlf", "msgid \"a\"\r\nmsgstr \"b\r\n", 2,
                "a string is not closed on its line", 1},
        refusal{"escape_at_line_end", "msgid \"a\\\"\nmsgstr \"b\"\n", 1,
                "a string is not closed on its line", 1},
        // A backslash that ends a line inside a string joins the next one: a string is then
        // not closed where no line follows, or where the one that follows does not close it;
        // a problem on the line joined, and on lines after it, has its own line.
        refusal{"backslash_ends_the_file", "msgid \"a\"\nmsgstr \"Nou\\", 2,
                "a string is not closed on its line", 1},
        refusal{"backslash_ends_the_last_line", "msgid \"a\"\nmsgstr \"Nou\\\r\n", 2,
                "a string is not closed on its line", 1},
        refusal{"backslash_then_blank_line", "msgid \"a\"\nmsgstr \"Nou\\\n\n\"\n", 3,
                "a string is not closed on its line", 1},
        refusal{"escape_on_the_line_joined", "msgid \"a\"\nmsgstr \"Nou\\\nve\\qau\"\n", 3,
                "the escape \"\\q\", which PO does not know", 1},
        refusal{"bytes_on_the_line_joined", "msgid \"a\\\n\xFF\"\nmsgstr \"\"\n", 2,
                "bytes that are not valid UTF-8", 1},
        refusal{"lines_after_lines_joined",
                "msgid \"a\\\nb\\\nc\"\nmsgstr \"\"\n\nmsgid \"d\"\nmsgstr \"\\q\"\n", 7,
                "the escape \"\\q\", which PO does not know", 1},
        // Not a backslash that ends the line: an escaped one (gettext would join the line
        // to it, making an escape of the next line's first letter), one before a space,
        // one after the string.
        refusal{"escaped_backslash_at_line_end", "msgid \"a\\\\\nb\"\nmsgstr \"\"\n", 1,
                "a string is not closed on its line", 1},
        refusal{"backslash_space_at_line_end", "msgid \"a\\ \nb\"\nmsgstr \"\"\n", 1,
                "the escape \"\\ \", which PO does not know", 1},
        refusal{"backslash_after_the_string", "msgid \"a\" \\\n\"b\"\nmsgstr \"\"\n", 1,
                "text after the string", 1},
        refusal{"text_after_string", "msgid \"a\" # c\nmsgstr \"b\"\n", 1, "text after the string", 1},
        refusal{"unknown_escape", "msgid \"a\"\nmsgstr \"\\q\"\n", 2,
                "the escape \"\\q\", which PO does not know", 1},
        refusal{"unknown_escape_beyond_ascii", "msgid \"a\\\xC3\xA9\"\nmsgstr \"\"\n", 1,
                "an escape, which PO does not know", 1},
        refusal{"hex_escape_without_digit", "msgid \"a\"\nmsgstr \"\\xg\"\n", 2,
                "the escape \"\\x\" without a hex digit", 1},
        refusal{"string_first", "\"a\"\nmsgid \"a\"\nmsgstr \"\"\n", 1, "a string that continues no keyword",
                1},
        // A comment ends a string list, as gettext, polib and the Translate Toolkit read it.
        refusal{"string_after_comment", "msgid \"a\"\n# c\n\"b\"\nmsgstr \"\"\n", 3,
                "a string that continues no keyword", 1},
        refusal{"string_after_flags_in_msgstr", "msgid \"a\"\nmsgstr \"Nou\"\n#, fuzzy\n\"veau\"\n", 4,
                "a string that continues no keyword", 1},
        refusal{"string_after_obsolete_line", one + "#~ msgid \"a\"\n\"b\"\n", 4,
                "a string that continues no keyword", 1},
        // Keywords out of order, missing or twice.
        refusal{"msgstr_alone", "msgstr \"b\"\n", 1, "a message without msgid", 1},
        refusal{"context_then_msgstr", "\n#, fuzzy\nmsgctxt \"c\"\nmsgstr \"b\"\n", 3,
                "a message without msgid", 1},
        refusal{"context_at_the_end", one + "msgctxt \"c\"\n", 3, "a message without msgid", 1},
        refusal{"msgid_at_the_end", one + "\nmsgid \"c\"\n\"d\"\n", 4, "a message without msgstr", 1},
        refusal{"msgid_twice", "msgid \"a\"\nmsgid \"b\"\nmsgstr \"\"\n", 1, "a message without msgstr", 1},
        refusal{"context_after_msgid", "msgid \"a\"\nmsgctxt \"b\"\nmsgstr \"\"\n", 1,
                "a message without msgstr", 1},
        refusal{"context_twice", "msgctxt \"a\"\nmsgctxt \"b\"\nmsgid \"\"\nmsgstr \"\"\n", 2,
                "msgctxt twice in a message", 1},
        refusal{"msgstr_twice", "msgid \"a\"\nmsgstr \"b\"\nmsgstr \"c\"\n", 3, "msgstr twice in a message",
                1},
        refusal{"obsolete_inside_a_message", "msgid \"a\"\n#~ msgstr \"b\"\nmsgstr \"c\"\n", 2,
                "an obsolete line (\"#~\") inside a message", 1},
        // Domains: one is the file's; a second after messages of another (the header is a
        // message of the default domain) is refused, as is a domain line inside a message
        // or with more than its one string.
        refusal{"second_domain", "domain \"x\"\n" + one + "domain \"x\"\n" + one + "domain \"y\"\n" + one, 7,
                "the domain \"y\" after messages of the domain \"x\"" + second_domain, 1},
        refusal{"domain_after_the_default_domain", one + "domain \"x\"\n" + one, 3,
                "the domain \"x\" after messages of the default domain" + second_domain, 1},
        refusal{"domain_after_the_header", std::string(header) + "\ndomain \"x\"\n" + one, 5,
                "the domain \"x\" after messages of the default domain" + second_domain, 1},
        refusal{"second_domain_not_shown", "domain \"x\"\n" + one + "domain \"\"\n", 4,
                "a second domain after messages of the domain \"x\"" + second_domain, 1},
        refusal{"domain_inside_a_message", "msgid \"a\"\ndomain \"x\"\nmsgstr \"b\"\n", 1,
                "a message without msgstr", 1},
        refusal{"domain_without_its_string", "domain x\n" + one, 1, "domain without its string on its line",
                1},
        refusal{"string_after_domain", "domain \"x\"\n\"y\"\n" + one, 2, "a string that continues no keyword",
                1},
        // Charsets.
        // The charsets of ASCII alone: a byte above 0x7F, before the header, in it or after
        // it, or given by an escape, ends the read at its line, naming the charset.
        refusal{"charset_ascii_byte_beyond",
                ascii_header("ASCII") + one + "msgid \"b\"\nmsgstr \"caf\xC3\xA9\"\n\nmsgid \"c\xC3\xA9\"\n",
                8, beyond_ascii("ASCII"), 1},
        refusal{"charset_ascii_byte_not_utf8", ascii_header("ASCII") + "msgid \"b\"\nmsgstr \"caf\xE9\"\n", 6,
                beyond_ascii("ASCII"), 1},
        refusal{"charset_placeholder_byte_beyond_before_it",
                "# caf\xC3\xA9\n" + ascii_header("CHARSET") + one, 1, beyond_ascii("CHARSET"), 1},
        refusal{"charset_us_ascii_byte_beyond_in_it",
                "msgid \"\"\nmsgstr \"\"\n\"Last-Translator: Jos\xC3\xA9\\n\"\n\"Content-Type: text/plain; "
                "charset=us-ascii\\n\"\n\n" +
                    one,
                3, beyond_ascii("us-ascii"), 1},
        refusal{"charset_ascii_byte_beyond_on_a_joined_line",
                ascii_header("ASCII") + "msgid \"b\"\nmsgstr \"caf\\\n\xC3\xA9\"\n", 7, beyond_ascii("ASCII"),
                1},
        refusal{"charset_ascii_escape_beyond",
                ascii_header("ASCII") + "msgid \"b\"\nmsgstr \"\"\n\"caf\\303\\251\"\n", 6,
                beyond_ascii("ASCII", "an escape that gives a byte above 0x7F"), 1},
        // The header's refusal comes before the Latin-1 bytes of the messages after it.
        refusal{"charset_latin1",
                "# x\nmsgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n#\n" +
                    std::string("msgid \"Caf\xE9\"\nmsgstr \"\"\n"),
                2,
                "the charset \"ISO-8859-1\" in the header: the file must be converted to UTF-8 (e.g. msgconv "
                "--to-code=UTF-8)",
                1},
        // Bytes: each line with a fault is a problem, and reading goes on.
        refusal{"bytes_not_utf8_on_two_lines", "# caf\xE9\n" + one + "msgid \"x\"\nmsgstr \"caf\xE9\"\n", 1,
                "bytes that are not valid UTF-8", 2},
        refusal{"overlong_slash", "msgid \"\xC0\xAF\"\nmsgstr \"\"\n", 1, "bytes that are not valid UTF-8",
                1},
        refusal{"surrogate", "msgid \"\xED\xA0\x80\"\nmsgstr \"\"\n", 1, "bytes that are not valid UTF-8", 1},
        refusal{"beyond_10ffff", "msgid \"\xF4\x90\x80\x80\"\nmsgstr \"\"\n", 1,
                "bytes that are not valid UTF-8", 1},
        refusal{"sequence_cut_by_the_end", "msgid \"a\"\nmsgstr \"\"\n# \xE2\x82", 3,
                "bytes that are not valid UTF-8", 1},
        refusal{"sequence_cut_by_quote", "msgid \"\xE2\x82\"\nmsgstr \"\"\n", 1,
                "bytes that are not valid UTF-8", 1},
        refusal{"zero_byte", std::string("msgid \"a\"\nmsgstr \"b\0\"\n", 22), 2,
                "a zero byte, which PO does not allow", 1},
        refusal{"escapes_not_utf8", "msgid \"a\"\nmsgstr \"\"\n\"\\xC3\\x28\"\n", 2,
                "escapes that give bytes that are not valid UTF-8", 1},
        refusal{"escapes_not_utf8_after_a_line_break", "msgid \"a\\n\\xFF\"\nmsgstr \"\"\n", 1,
                "escapes that give bytes that are not valid UTF-8", 1},
        refusal{"escaped_zero_after_a_line_break", "msgid \"a\"\nmsgstr \"\\n\\x0\"\n", 2,
                "an escape that gives a zero byte, which PO does not allow", 1},
        refusal{"octal_escape_truncated_to_ff", "msgid \"\\777\"\nmsgstr \"\"\n", 1,
                "escapes that give bytes that are not valid UTF-8", 1},
        refusal{"escaped_zero", "msgid \"a\"\nmsgstr \"\\0\"\n", 2,
                "an escape that gives a zero byte, which PO does not allow", 1},
        // Plural forms: each message is a problem, and reading goes on.
        refusal{
            "plural_forms",
            one + "\nmsgid \"file\"\nmsgid_plural \"files\"\nmsgstr[0] \"Datei\"\nmsgstr[1] \"Dateien\"\n\n" +
                "msgctxt \"c\"\nmsgid \"x\"\nmsgstr[0] \"y\"\n\n" + one,
            4, "a message with plural forms (msgid_plural, msgstr[N]), which a LOC file does not have", 2},
        refusal{"msgid_plural_after_msgstr", "msgid \"a\"\nmsgstr \"b\"\nmsgid_plural \"c\"\n", 3,
                "msgid_plural after msgstr", 1},
        refusal{"msgstr_n_after_msgstr", "msgid \"a\"\nmsgstr \"b\"\nmsgstr[1] \"c\"\n", 3,
                "msgstr[N] after msgstr", 1}),
    loc_test::case_name());

TEST(po_reader, keeps_ten_problems_and_counts_them_all) {
  std::string file;
  for (int i = 0; i < 25; ++i) file += "msgid \"a\"\nmsgid_plural \"b\"\nmsgstr[0] \"c\"\n\n";
  const read_file r = read(file);
  ASSERT_EQ(r.status, read_status::refused);
  EXPECT_EQ(r.problems.total, 25u);
  ASSERT_EQ(r.problems.first.size(), report::problem_list::kept);
  EXPECT_EQ(r.problems.first[9].line, 37u);
}

// Files that hold no message are read, empty.
TEST(po_reader, reads_files_without_messages) {
  for (const std::string file :
       {"", "\xEF\xBB\xBF", "\n\r\n  \n", "# only\n#, fuzzy\n#~ msgid \"a\"\n#~ msgstr \"\""}) {
    const read_file r = read(file);
    EXPECT_EQ(r.status, read_status::ok) << file;
    EXPECT_TRUE(r.catalog.entries.empty()) << file;
    EXPECT_FALSE(r.catalog.has_header) << file;
  }
}

// The header is the first message whose msgid is empty and that has no context; one with
// a context, or a second one, is a message.
TEST(po_reader, tells_the_header_from_messages_like_it) {
  const read_file r = read(
      "msgctxt \"\"\nmsgid \"\"\nmsgstr \"with a context\"\n\n"
      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
      "msgid \"\"\nmsgstr \"a second\"\n");
  ASSERT_EQ(r.status, read_status::ok);
  EXPECT_TRUE(r.catalog.has_header);
  EXPECT_EQ(messages_of(r.catalog), (std::vector<message>{{"", "", "with a context", true, false, 1},
                                                          {"", "", "a second", false, false, 8}}));
}

// Every escape, decoded over the file's own bytes: each string starts where its first piece
// did and lies inside the buffer.
TEST(po_reader, decodes_every_escape_in_place) {
  const std::string file =
      "msgid \"\\\\ \\\" \\n \\t \\r \\a \\b \\f \\v \\' \\?\"\n"
      "msgstr \"\\101\\1011\\7|\\x41\\x4142\\xC3\\xa9\\x7F\"\n"
      "\"\\342\\202\\254\"\n";
  read_file r = read(file);
  ASSERT_EQ(r.status, read_status::ok) << r.problems.first[0].what;
  ASSERT_EQ(r.catalog.entries.size(), 1u);
  const po::entry& e = r.catalog.entries[0];
  EXPECT_EQ(std::string(e.id()), "\\ \" \n \t \r \a \b \f \v ' ?");
  // Octal takes three digits at most; hex all the digits that follow, the byte being their
  // value's low eight bits (as gettext reads them).
  EXPECT_EQ(std::string(e.str()), "AA1\x07|AB\xC3\xA9\x7F\xE2\x82\xAC");
  EXPECT_EQ(e.id().data(), r.bytes.data() + 7);
  EXPECT_EQ(e.str().data(), r.bytes.data() + file.find("msgstr") + 8);
}

// A flags comment holds "fuzzy" as gettext splits it, on commas and white space (msgattrib
// --only-fuzzy keeps exactly the rows marked here); only the whole word, in lower case, in
// a "#," comment.
TEST(po_reader, finds_fuzzy_among_flags_split_on_commas_and_white_space) {
  for (const auto& [flags, fuzzy] : {std::pair<std::string, bool>{"#, fuzzy", true},
                                     {"#,fuzzy", true},
                                     {"#, c-format fuzzy", true},
                                     {"#, fuzzy  c-format", true},
                                     {"#, c-format\tfuzzy", true},
                                     {"#, c-format fuzzy,no-wrap", true},
                                     {"#,,fuzzy,", true},
                                     {"#, fuzzy\r", true},
                                     {"#, c-format", false},
                                     {"#, fuzzyx", false},
                                     {"#, no-fuzzy", false},
                                     {"#, c-format-fuzzy", false},
                                     {"#, Fuzzy", false},
                                     {"#. fuzzy", false},
                                     {"# fuzzy", false}}) {
    SCOPED_TRACE(flags);
    const read_file r = read(std::string(header) + "\n" + flags + "\nmsgid \"a\"\nmsgstr \"b\"\n");
    ASSERT_EQ(r.status, read_status::ok);
    ASSERT_EQ(r.catalog.entries.size(), 1u);
    EXPECT_EQ(r.catalog.entries[0].fuzzy(), fuzzy);
  }
}

// A flags comment before an obsolete message is that message's: the live message after it
// is not fuzzy, with or without a blank line or other comments between them.
TEST(po_reader, keeps_the_fuzzy_flag_of_an_obsolete_message_to_it) {
  for (const std::string obsolete :
       {"#, fuzzy\n#~ msgid \"Old\"\n#~ msgstr \"Alt\"\n",
        "#, fuzzy\n#~ msgid \"Old\"\n#~ msgstr \"Alt\"\n\n# a comment\n",
        "#, c-format fuzzy\n#| msgid \"Older\"\n#~ msgid \"Old\"\n#~ msgstr \"\"\n\n"}) {
    SCOPED_TRACE(obsolete);
    const read_file r = read(one_message_after(obsolete));
    ASSERT_EQ(r.status, read_status::ok);
    ASSERT_EQ(r.catalog.entries.size(), 1u);
    EXPECT_FALSE(r.catalog.entries[0].fuzzy());
  }
}

// A backslash that ends a line inside a string joins the next line to the string, its
// white space kept, as gettext joins them: the string goes on, may close and be followed by
// others, on that line or on the next.
TEST(po_reader, joins_the_next_line_to_a_string_whose_line_a_backslash_ends) {
  for (const auto& [strings, str] : {std::pair<std::string, std::string>{"\"Nou\\\nveau\"", "Nouveau"},
                                     {"\"Nou\\\n   veau\"", "Nou   veau"},
                                     {"\"Nou\\\n\tveau\"", "Nou\tveau"},
                                     {"\"Nou\\\r\nveau\"\r", "Nouveau"},
                                     {"\"b\" \"c\\\nd\" \"e\"", "bcde"},
                                     {"\"Nou\\\n\"\n\"veau\"", "Nouveau"},
                                     {"\"x\\\n\\n\"", "x\n"},
                                     {"\"\\\n\\\n\"", ""},
                                     {"\"#\\\n# not a comment\"", "## not a comment"},
                                     {"\"a\\\nmsgid \\\"b\\\"\"", "amsgid \"b\""}}) {
    SCOPED_TRACE(strings);
    const read_file r = read("msgid \"a\"\nmsgstr " + strings + "\n\nmsgid \"z\"\nmsgstr \"\"\n");
    ASSERT_EQ(r.status, read_status::ok) << r.problems.first.at(0).what;
    ASSERT_EQ(r.catalog.entries.size(), 2u);
    EXPECT_EQ(r.catalog.entries[0].str(), str);
    const std::size_t lines = static_cast<std::size_t>(std::count(strings.begin(), strings.end(), '\n'));
    EXPECT_EQ(r.catalog.entries[1].line(), 4 + lines);
  }
}

// The charsets of ASCII alone, as msgconv --to-code=ASCII and a template's placeholder name
// them, in any case: taken for a file whose bytes are all below 0x80, its escapes read as
// under UTF-8 up to 0x7F; a UTF-8 byte-order mark is no text.
TEST(po_reader, takes_a_charset_of_ascii_alone_for_a_file_of_ascii_alone) {
  for (const std::string charset : {"ASCII", "US-ASCII", "CHARSET", "ascii", "us-ascii"}) {
    for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
      SCOPED_TRACE(charset + (mark.empty() ? "" : " after a byte-order mark"));
      const read_file r = read(mark + "# A translation.\n#, fuzzy\n" + ascii_header(charset) +
                               "msgid \"a\"\nmsgstr \"b\\t\\x7F\\101\"\n");
      ASSERT_EQ(r.status, read_status::ok) << r.problems.first.at(0).what;
      EXPECT_TRUE(r.catalog.has_header);
      EXPECT_EQ(messages_of(r.catalog), (std::vector<message>{{"", "a", "b\t\x7F\x41", false, false, 7}}));
    }
  }
}

// The control pictures U+2407, U+2408, U+240B and U+240C, which a PO file holds for the
// bytes 0x07, 0x08, 0x0B and 0x0C, read as those bytes in every string, written as
// characters or as escapes; the other characters of the block and other three-byte
// sequences starting E2 (U+2026, U+20AC, and U+2007 and U+208B, whose last bytes are a
// picture's) stay; the raw bytes and gettext's escapes for them still read as the bytes,
// as PO files of earlier versions and msgmerge's rewrites hold them.
TEST(po_reader, reads_the_four_control_pictures_as_their_bytes) {
  const std::string bel = "\xE2\x90\x87", bs = "\xE2\x90\x88", vt = "\xE2\x90\x8B", ff = "\xE2\x90\x8C";
  for (const auto& [written, text] :
       {std::pair<std::string, std::string>{bel, "\x07"},
        {bs, "\x08"},
        {vt, "\x0B"},
        {ff, "\x0C"},
        {"a" + bel + bs + "b" + vt + ff,
         "a\x07\x08"
         "b\x0B\x0C"},
        {"\\342\\220\\207", "\x07"},
        {"\xE2\x90\x80 \xE2\x90\x89 \xE2\x90\xA4", "\xE2\x90\x80 \xE2\x90\x89 \xE2\x90\xA4"},
        {"\xE2\x80\xA6\xE2\x82\xAC", "\xE2\x80\xA6\xE2\x82\xAC"},
        {"\xE2\x80\x87\xE2\x82\x8B", "\xE2\x80\x87\xE2\x82\x8B"},
        {"\x07\x08\x0B\x0C", "\x07\x08\x0B\x0C"},
        {"\\a\\b\\v\\f", "\x07\x08\x0B\x0C"}}) {
    SCOPED_TRACE(text);
    const read_file r =
        read("msgctxt \"" + written + "\"\nmsgid \"" + written + "\"\nmsgstr \"" + written + "\"\n");
    ASSERT_EQ(r.status, read_status::ok) << r.problems.first.at(0).what;
    EXPECT_EQ(messages_of(r.catalog), (std::vector<message>{{text, text, text, true, false, 1}}));
  }
}

// The line's bytes and a string's runs are looked at many at a time: a fault, an escape
// and a line end at every place of a long line are each found where they are.
TEST(po_reader, finds_what_stands_at_every_place_of_a_long_line) {
  const std::string text(40, 'a');
  for (std::size_t at = 0; at <= text.size(); ++at) {
    SCOPED_TRACE("at " + std::to_string(at));
    const auto with = [&](const std::string& piece) {
      return "msgid \"x\"\nmsgstr \"" + text.substr(0, at) + piece + text.substr(at) + "\"\n";
    };
    for (const auto& [piece, what] :
         {std::pair<std::string, std::string>{"\xFF", "bytes that are not valid UTF-8"},
          {std::string(1, '\0'), "a zero byte, which PO does not allow"},
          {"\xE2\x82", "bytes that are not valid UTF-8"},
          {"\" x", "text after the string"}}) {
      const read_file r = read(with(piece));
      ASSERT_EQ(r.status, read_status::refused);
      EXPECT_EQ(r.problems.first[0].line, 2u);
      EXPECT_EQ(r.problems.first[0].what, what);
    }
    for (const auto& [piece, decoded] : {std::pair<std::string, std::string>{"\\\"", "\""},
                                         {"\\\\", "\\"},
                                         {"\xE2\x82\xAC", "\xE2\x82\xAC"},
                                         {"\\n\\t", "\n\t"}}) {
      const read_file r = read(with(piece));
      ASSERT_EQ(r.status, read_status::ok);
      EXPECT_EQ(r.catalog.entries.at(0).str(), text.substr(0, at) + decoded + text.substr(at));
    }
    // The line ends there: the string is not closed on it.
    const read_file r = read("msgid \"x\"\nmsgstr \"" + text.substr(0, at) + "\n" + text.substr(at) + "\"\n");
    ASSERT_EQ(r.status, read_status::refused);
    EXPECT_EQ(r.problems.first[0].what, "a string is not closed on its line");
  }
}

// A file of many megabytes, its messages' room estimated from the first megabyte: once
// where that holds only comments, so that the vector still grows, once where it is all
// messages.
TEST(po_reader, reads_every_message_of_a_large_file) {
  for (const bool comments_first : {false, true}) {
    std::string file = comments_first ? std::string(1 << 20, '#') + "\n" : std::string();
    const std::size_t first_line = comments_first ? 2 : 1;
    const std::size_t count = 200000;
    for (std::size_t i = 0; i < count; ++i)
      file += "msgid \"" + std::to_string(i) + "\"\nmsgstr \"t" + std::to_string(i) + "\"\n\n";
    const read_file r = read(file);
    ASSERT_EQ(r.status, read_status::ok);
    ASSERT_EQ(r.catalog.entries.size(), count);
    for (std::size_t i = 0; i < count; i += 9999) {
      EXPECT_EQ(r.catalog.entries[i].id(), std::to_string(i));
      EXPECT_EQ(r.catalog.entries[i].str(), "t" + std::to_string(i));
      EXPECT_EQ(r.catalog.entries[i].line(), first_line + 3 * i);
    }
  }
}

}  // namespace
