// The packer in memory: a LOC file and an XML in, the new file's bytes out. Round trips over
// random LOC files (packing a file with its own XML gives it back; random edits in each
// encoding give a file whose extraction is the edited XML as the extractor reduces it, and
// whose bytes differ only where the changes go), the placement of texts on small fixtures,
// and what a file given to the packer is by its first bytes.
#include "programs/pack/pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "charset/windows_1252.h"
#include "loc_builder.h"
#include "loc_files.h"
#include "memory_io.h"
#include "programs/pack/pack_console.h"
#include "programs/pack/pack_match.h"
#include "random_loc.h"
#include "test_rng.h"
#include "utf8_text.h"

namespace {

using loc_test::pack;
using loc_test::packed;
using loc_test::rng;

using loc_test::random_file;

std::string extract(const std::string& loc) {
  const loc_test::converted c = loc_test::convert_bytes(loc);
  EXPECT_EQ(c.result, outcome::success);
  return c.text;
}

std::string problems_of(const pack_result& r) {
  std::string s;
  for (const report::problem& p : r.problems.first)
    s += "line " + std::to_string(p.line) + ": " + p.what + "\n";
  return s;
}

// Where each string element's text lies in the extractor's XML: from just after its id's
// closing quotation mark to the end of the element, "/>" or ">text</string>".
struct string_span {
  size_t begin, end;
};

std::vector<string_span> string_spans(const std::string& xml) {
  std::vector<string_span> spans;
  const std::string start = "<string id=\"";
  for (size_t at = xml.find(start); at != std::string::npos; at = xml.find(start, at + 1)) {
    const size_t quote = xml.find('"', at + start.size());
    const size_t end = xml.compare(quote + 1, 2, "/>") == 0 ? quote + 3 : xml.find("</string>", quote) + 9;
    spans.push_back({quote + 1, end});
  }
  return spans;
}

// The bytes as the extractor writes them in a text.
std::string escaped(const std::string& bytes) {
  std::string s;
  for (char c : bytes) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      case '\'': s += "&apos;"; break;
      case '\n': s += "\r\n"; break;
      default: s += c;
    }
  }
  return s;
}

std::string element_end(const std::string& text) { return text.empty() ? "/>" : ">" + text + "</string>"; }

enum class encoding { bytes, bytes_declared, utf8_bom, utf8_declared, utf16le, utf16be };

// A new text for a string, as characters: letters mostly, and the characters that need care
// (escaped ones, line ends, Windows-1252's own above 0x7F, and for two-byte texts
// characters far beyond it).
std::u32string random_text(rng& r, bool pairs) {
  static constexpr char32_t special[] = {'&',  '<',  '>',  '"',  '\'',   '\n', '\r',
                                         0x01, 0x09, 0x7F, 0xE9, 0x20AC, 0x81};
  static constexpr char32_t wide[] = {0x4E2D, 0x0416, 0x1F601, 0x0101, 0xFFFD, 0x00FF};
  std::u32string t;
  const size_t size = r.one_in(6) ? 70 + r.below(100) : r.below(10);
  for (size_t i = 0; i < size; ++i) {
    if (pairs && r.one_in(6)) {
      t.push_back(wide[r.below(sizeof wide / sizeof wide[0])]);
    } else if (r.one_in(4)) {
      t.push_back(special[r.below(sizeof special / sizeof special[0])]);
    } else {
      t.push_back(static_cast<char32_t>('A' + r.below(26)));
    }
  }
  return t;
}

std::string hex(char32_t c) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), digits[c & 15]);
    c >>= 4;
  } while (c != 0);
  return s;
}

// The text as an editor could have written it: entities, character references, CR LF or a
// lone LF for a line end, CDATA sections and comments between pieces. `in_1252`: only
// characters that Windows-1252 has may stand as they are.
std::u32string serialized(rng& r, const std::u32string& text, bool in_1252) {
  std::u32string s;
  const auto put = [&s](const std::string& ascii) { s.append(ascii.begin(), ascii.end()); };
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    const bool next_lf = i + 1 < text.size() && text[i + 1] == '\n';
    if (r.one_in(12) && c >= 'A' && c <= 'Z') {  // a run of letters as a CDATA section
      put("<![CDATA[");
      for (; i < text.size() && text[i] >= 'A' && text[i] <= 'Z'; ++i) s.push_back(text[i]);
      put("]]>");
      --i;
      continue;
    }
    if (r.one_in(20)) put("<!-- a note -->");
    if (c == '&') {
      put("&amp;");
    } else if (c == '<') {
      put("&lt;");
    } else if (c == '\n') {
      put(r.one_in(2) ? "\r\n" : "\n");
    } else if (c == '\r' && (next_lf || r.one_in(2))) {
      put("&#13;");
    } else if (r.one_in(8) || (in_1252 && charset::windows_1252_byte(c) < 0)) {
      put(r.one_in(2) ? "&#" + std::to_string(c) + ";" : "&#x" + hex(c) + ";");
    } else if (c == '>' && r.one_in(2)) {
      put("&gt;");
    } else if (c == '"' && r.one_in(2)) {
      put("&quot;");
    } else if (c == '\'' && r.one_in(2)) {
      put("&apos;");
    } else {
      s.push_back(c);
    }
  }
  return s;
}

std::u32string chars_of(const std::string& bytes) {
  std::u32string s;
  for (char b : bytes) s.push_back(charset::windows_1252_char(static_cast<unsigned char>(b)));
  return s;
}

std::string in_encoding(const std::u32string& doc, encoding e) {
  std::string out;
  const auto utf16 = [&out](char32_t c, bool big) {
    const auto unit = [&out, big](uint32_t u) {
      out.push_back(static_cast<char>(big ? u >> 8 : u & 0xFF));
      out.push_back(static_cast<char>(big ? u & 0xFF : u >> 8));
    };
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  };
  switch (e) {
    case encoding::bytes:
    case encoding::bytes_declared:
      if (e == encoding::bytes_declared) out = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n";
      for (char32_t c : doc) out.push_back(static_cast<char>(charset::windows_1252_byte(c)));
      break;
    case encoding::utf8_bom:
    case encoding::utf8_declared:
      out = e == encoding::utf8_bom ? "\xEF\xBB\xBF" : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
      for (char32_t c : doc) loc_test::append_utf8(c, out);
      break;
    case encoding::utf16le:
    case encoding::utf16be:
      utf16(0xFEFF, e == encoding::utf16be);
      for (char32_t c : doc) utf16(c, e == encoding::utf16be);
      break;
  }
  return out;
}

// What the extractor shows of a changed text: its Windows-1252 bytes in a codes text, the
// low byte of each UTF-16 unit in a two-byte one.
std::string reduced(const std::u32string& text, bool pairs) {
  std::string s;
  for (char32_t c : text) {
    if (!pairs) {
      s.push_back(static_cast<char>(charset::windows_1252_byte(c)));
    } else if (c >= 0x10000) {
      s.push_back(static_cast<char>((0xD800 + ((c - 0x10000) >> 10)) & 0xFF));
      s.push_back(static_cast<char>((0xDC00 + ((c - 0x10000) & 0x3FF)) & 0xFF));
    } else {
      s.push_back(static_cast<char>(c & 0xFF));
    }
  }
  return s;
}

// What the extractor showed of an entry's text in the original file.
std::string shown_text(const random_file& f, const loc_test::random_entry& e) {
  std::string s;
  const size_t step = e.pairs ? 2 : 1;
  for (size_t at = e.text_at; f.bytes[at] != 0; at += step) s.push_back(f.bytes[at]);
  return s;
}

// Whether a new text is the old one but for its line ends, which the packer takes as
// unchanged: equal with every CR read as LF, or with every CR left out.
bool same_but_line_ends(std::u32string a, std::u32string b) {
  std::u32string a_lf = a, b_lf = b;
  for (std::u32string* s : {&a_lf, &b_lf}) std::replace(s->begin(), s->end(), U'\r', U'\n');
  for (std::u32string* s : {&a, &b}) s->erase(std::remove(s->begin(), s->end(), U'\r'), s->end());
  return a_lf == b_lf || a == b;
}

const encoding encodings[] = {encoding::bytes,         encoding::bytes_declared, encoding::utf8_bom,
                              encoding::utf8_declared, encoding::utf16le,        encoding::utf16be};

TEST(pack_round_trip, own_xml_gives_the_file_back) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const random_file f = loc_test::make_random_loc(seed);
    const packed p = pack(f.bytes, extract(f.bytes));
    ASSERT_EQ(p.result.outcome, outcome::success) << problems_of(p.result);
    EXPECT_EQ(p.result.figures.changed, 0u);
    EXPECT_TRUE(p.bytes == f.bytes);
  }
}

TEST(pack_round_trip, own_xml_in_every_encoding_gives_the_file_back) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    const random_file f = loc_test::make_random_loc(seed);
    const std::u32string doc = chars_of(extract(f.bytes));
    for (encoding e : encodings) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", encoding " + std::to_string(static_cast<int>(e)));
      const packed p = pack(f.bytes, in_encoding(doc, e));
      ASSERT_EQ(p.result.outcome, outcome::success) << problems_of(p.result);
      EXPECT_EQ(p.result.figures.changed, 0u);
      EXPECT_TRUE(p.bytes == f.bytes);
    }
  }
}

TEST(pack_round_trip, random_edits_read_back_as_edited_and_change_only_their_places) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    const random_file f = loc_test::make_random_loc(seed);
    const std::string xml = extract(f.bytes);
    const std::vector<string_span> spans = string_spans(xml);
    ASSERT_EQ(spans.size(), f.entries.size());
    rng r(seed, 2891336453u);
    const encoding e = encodings[seed % (sizeof encodings / sizeof encodings[0])];
    const bool in_1252 = e == encoding::bytes || e == encoding::bytes_declared;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", encoding " + std::to_string(static_cast<int>(e)));

    // One edit per entry, the same at each of its appearances.
    std::vector<std::u32string> edit(f.entries.size());
    std::vector<bool> edited(f.entries.size(), false);
    for (size_t i = 0; i < f.entries.size(); ++i) {
      const size_t key = f.entries[i].key;
      if (key >= edited.size()) edited.resize(key + 1, false), edit.resize(key + 1);
      if (!edited[key] && r.one_in(2)) {
        edited[key] = true;
        edit[key] = random_text(r, f.entries[i].pairs);
      }
    }
    // The edited XML, and the XML that the new file must give.
    std::u32string doc;
    std::string expected;
    std::vector<bool> changed(f.entries.size(), false);
    size_t changed_entries = 0;
    std::vector<bool> counted(edited.size(), false);
    size_t from = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
      const loc_test::random_entry& entry = f.entries[i];
      doc += chars_of(xml.substr(from, spans[i].begin - from));
      expected += xml.substr(from, spans[i].begin - from);
      from = spans[i].end;
      const std::string original = shown_text(f, entry);
      if (!edited[entry.key] || same_but_line_ends(edit[entry.key], chars_of(original))) {
        doc += chars_of(xml.substr(spans[i].begin, spans[i].end - spans[i].begin));
        expected += xml.substr(spans[i].begin, spans[i].end - spans[i].begin);
        continue;
      }
      changed[i] = true;
      if (!counted[entry.key]) counted[entry.key] = true, ++changed_entries;
      const std::u32string text = serialized(r, edit[entry.key], in_1252);
      doc += text.empty() ? U"/>" : U">" + text + U"</string>";
      expected += element_end(escaped(reduced(edit[entry.key], entry.pairs)));
    }
    doc += chars_of(xml.substr(from));
    expected += xml.substr(from);

    const packed p = pack(f.bytes, in_encoding(doc, e));
    ASSERT_EQ(p.result.outcome, outcome::success) << problems_of(p.result);
    EXPECT_EQ(p.result.figures.changed, changed_entries);
    EXPECT_EQ(p.result.figures.in_place + p.result.figures.moved, changed_entries);
    ASSERT_GE(p.bytes.size(), f.bytes.size());
    EXPECT_EQ(p.result.figures.bytes_added, p.bytes.size() - f.bytes.size());
    EXPECT_EQ(extract(p.bytes), expected);

    // Every byte that differs lies in a changed text's old place or its entry's position
    // field; the rest of the new file is what was added.
    for (size_t at = 0; at < f.bytes.size(); ++at) {
      if (p.bytes[at] == f.bytes[at]) continue;
      bool explained = false;
      for (size_t i = 0; i < f.entries.size() && !explained; ++i) {
        const loc_test::random_entry& entry = f.entries[i];
        explained = changed[i] && ((at >= entry.text_at && at < entry.text_at + entry.place_size) ||
                                   (at >= entry.at + 4 && at < entry.at + 8));
      }
      ASSERT_TRUE(explained) << "byte " << at << " changed";
    }
    // The new file, packed with its own XML, comes back as it is.
    const packed again = pack(p.bytes, extract(p.bytes));
    ASSERT_EQ(again.result.outcome, outcome::success) << problems_of(again.result);
    EXPECT_EQ(again.result.figures.changed, 0u);
    EXPECT_TRUE(again.bytes == p.bytes);
  }
}

// `xml` with the texts of some string elements (by number, from 0, in file order) replaced,
// written as they are.
std::string with_texts(std::string xml, const std::vector<std::pair<size_t, std::string>>& texts) {
  const std::vector<string_span> spans = string_spans(xml);
  for (auto t = texts.rbegin(); t != texts.rend(); ++t)
    xml.replace(spans[t->first].begin, spans[t->first].end - spans[t->first].begin, element_end(t->second));
  return xml;
}

// ---- Line ends written otherwise -------------------------------------------------------

struct line_end_case {
  const char* name;
  bool pairs;              // a sub-directory text; else a codes text
  std::string game;        // the text's bytes in the LOC file (each pair's first byte)
  std::string written;     // the string element's text in the edited XML
  const char* changed_to;  // what the new file's XML shows of it; null: unchanged
};

void PrintTo(const line_end_case& c, std::ostream* os) { *os << c.name; }

class line_ends : public ::testing::TestWithParam<line_end_case> {};

// The extractor writes a text's LF as CR LF and a CR as it is, so its CR LF stands as
// CR CR LF. A text that differs from that only in its line ends (an XML parser's reading
// gives LFs, a conversion to LF line ends drops the CR of each CR LF) keeps its bytes.
TEST_P(line_ends, written_otherwise_keep_the_text) {
  const line_end_case& c = GetParam();
  // The sub-directory text's pairs get a second byte of 1, which only an unchanged text keeps.
  std::string file =
      loc_test::make_loc({{1, c.pairs ? "A" : c.game}}, {{"EN", {{2, c.pairs ? c.game : "B"}}}});
  const size_t pairs_at = file.size() - 2 - 2 * c.game.size();
  if (c.pairs)
    for (size_t k = 0; k < c.game.size(); ++k) file[pairs_at + 2 * k + 1] = '\x01';
  const std::string xml = extract(file);
  const packed p = pack(file, with_texts(xml, {{c.pairs ? 1u : 0u, c.written}}));
  ASSERT_EQ(p.result.outcome, outcome::success) << problems_of(p.result);
  EXPECT_EQ(p.result.figures.changed, c.changed_to ? 1u : 0u);
  if (c.changed_to) {
    EXPECT_EQ(extract(p.bytes), with_texts(xml, {{c.pairs ? 1u : 0u, escaped(c.changed_to)}}));
  } else {
    EXPECT_TRUE(p.bytes == file);
  }
}

INSTANTIATE_TEST_SUITE_P(
    pack, line_ends,
    ::testing::Values(line_end_case{"parsed_cr_lf", false, "a\r\nb", "a\n\nb", nullptr},
                      line_end_case{"parsed_lone_cr", false, "a\rb", "a\nb", nullptr},
                      line_end_case{"converted_to_lf", false, "a\r\nb\r\n", "a\r\nb\r\n", nullptr},
                      line_end_case{"converted_to_cr_lf", false, "a\r\nb", "a\r\n\r\nb", nullptr},
                      // A CR added (by a reference here) or left out is a line-end difference too: a lone
                      // CR of the game's stays.
                      line_end_case{"cr_added", false, "a\nb", "a&#13;\nb", nullptr},
                      line_end_case{"cr_left_out", false, "a\rb", "ab", nullptr},
                      line_end_case{"parsed_in_pairs", true, "x\r\ny\r", "x\n\ny\n", nullptr},
                      line_end_case{"converted_in_pairs", true, "x\r\ny", "x\r\ny", nullptr},
                      // An edit beside the line ends is a change, with the line ends it has.
                      line_end_case{"parsed_and_edited", false, "a\r\nb", "a\n\nc", "a\n\nc"},
                      line_end_case{"converted_and_edited_in_pairs", true, "x\r\ny", "x\r\nz", "x\nz"},
                      line_end_case{"line_end_added", false, "ab", "a\nb", "a\nb"}),
    loc_test::case_name());

// ---- A table that several directory entries name ------------------------------------

struct shared_edit_case {
  const char* name;
  int names;                                          // directory entries naming the table
  std::vector<std::pair<size_t, std::string>> edits;  // string element, new text
  const char* shown;                                  // what the new file shows of it
  size_t in_place, moved;
};

void PrintTo(const shared_edit_case& c, std::ostream* os) { *os << c.name; }

class shared_table_edit : public ::testing::TestWithParam<shared_edit_case> {};

// The table's first string (id 3, "Ca") is string element 1 + 2k under the k-th name. An edit
// made under any one name is the table's, and any name left as extracted agrees with it:
// the new file shows it under every name.
TEST_P(shared_table_edit, is_taken_wherever_it_is_made) {
  const shared_edit_case& c = GetParam();
  const std::string loc = loc_test::one_table_named(c.names);
  const std::string xml = extract(loc);
  const packed p = pack(loc, with_texts(xml, c.edits));
  ASSERT_EQ(p.result.outcome, outcome::success) << problems_of(p.result);
  EXPECT_EQ(p.result.figures.changed, 1u);
  EXPECT_EQ(p.result.figures.in_place, c.in_place);
  EXPECT_EQ(p.result.figures.moved, c.moved);
  std::vector<std::pair<size_t, std::string>> everywhere;
  for (int k = 0; k < c.names; ++k) everywhere.push_back({1 + 2 * static_cast<size_t>(k), c.shown});
  EXPECT_EQ(extract(p.bytes), with_texts(xml, everywhere));
}

INSTANTIATE_TEST_SUITE_P(
    pack, shared_table_edit,
    ::testing::Values(
        shared_edit_case{"edited_under_the_first_name", 2, {{1, "Hi"}}, "Hi", 1, 0},
        shared_edit_case{"edited_under_the_second_name", 2, {{3, "Hi"}}, "Hi", 1, 0},
        shared_edit_case{"edited_alike_under_both", 2, {{1, "Hi"}, {3, "H&#105;"}}, "Hi", 1, 0},
        shared_edit_case{"moved_when_edited_under_the_second_name", 2, {{3, "Hi there"}}, "Hi there", 0, 1},
        shared_edit_case{"named_three_times_edited_under_the_last", 3, {{5, "Hi"}}, "Hi", 1, 0},
        shared_edit_case{"named_three_times_edited_under_two", 3, {{3, "Hi"}, {5, "Hi"}}, "Hi", 1, 0}),
    loc_test::case_name());

// ---- How a problem line counts ----------------------------------------------------------

TEST(pack_problem_line, counts_with_english_ordinals) {
  const std::pair<size_t, const char*> cases[] = {
      {1, "1st"},     {2, "2nd"},     {3, "3rd"},     {4, "4th"},      {11, "11th"},
      {12, "12th"},   {13, "13th"},   {21, "21st"},   {22, "22nd"},    {23, "23rd"},
      {101, "101st"}, {111, "111th"}, {112, "112th"}, {1002, "1002nd"}};
  for (const auto& c : cases) EXPECT_EQ(ordinal(c.first), c.second);
}

// ---- What a file given is --------------------------------------------------------------

struct kind_case {
  const char* name;
  std::string head;
  file_kind kind;
};

void PrintTo(const kind_case& c, std::ostream* os) { *os << c.name; }

class file_kinds : public testing::TestWithParam<kind_case> {};

// The same answer whole and one byte a read: a short read is no end of the file.
TEST_P(file_kinds, by_the_first_bytes_however_few_a_read_gives) {
  const kind_case& c = GetParam();
  loc_test::memory_source whole(c.head);
  EXPECT_EQ(kind_of(whole), c.kind);
  for (size_t most : {1, 2, 3}) {
    loc_test::short_reads few(c.head, most);
    EXPECT_EQ(kind_of(few), c.kind) << most << " bytes a read";
  }
}

INSTANTIATE_TEST_SUITE_P(
    pack, file_kinds,
    testing::Values(
        kind_case{"loc_file", loc_test::base_loc(), file_kind::loc},
        kind_case{"magic_alone", std::string("OLTX\x01", 5), file_kind::loc},
        kind_case{"magic_cut_short", "OLTX", file_kind::other},
        kind_case{"magic_with_another_version", "OLTX\x02", file_kind::other},
        kind_case{"extractor_xml", "<xml game=\"Vesk\">\r\n", file_kind::xml},
        kind_case{"declaration_after_a_utf8_bom", "\xEF\xBB\xBF<?xml version=\"1.0\"?>", file_kind::xml},
        kind_case{"white_space_first", " \t\r\n<xml", file_kind::xml},
        kind_case{"utf16_le", std::string("\xFF\xFE<\0x\0", 6), file_kind::xml},
        kind_case{"utf16_be_after_a_space", std::string("\xFE\xFF\0 \0<", 6), file_kind::xml},
        kind_case{"utf16_le_with_a_wide_character_first", std::string("\xFF\xFE<\x01", 4), file_kind::other},
        kind_case{"po_header", "msgid \"\"\nmsgstr \"\"\n", file_kind::po},
        kind_case{"po_comment_after_a_utf8_bom", "\xEF\xBB\xBF# French translation\n", file_kind::po},
        kind_case{"po_context_after_white_space", "\r\n msgctxt \"codes/1\"", file_kind::po},
        kind_case{"po_domain_first", "domain \"game\"\n", file_kind::po},
        kind_case{"text", "notes <xml>", file_kind::other},
        // However much white space comes first, and in whatever encoding.
        kind_case{"white_space_past_the_first_bytes", std::string(100, ' ') + "<xml", file_kind::xml},
        kind_case{"white_space_past_a_block", std::string(70000, ' ') + "<xml", file_kind::xml},
        kind_case{"po_after_blank_lines", std::string(80, '\n') + "# French\n", file_kind::po},
        kind_case{"po_keyword_across_a_block",
                  "\xEF\xBB\xBF" + std::string((64 << 10) - 6, '\n') + "msgctxt \"codes/1\"", file_kind::po},
        kind_case{"po_utf16_le", std::string("\xFF\xFE\n\0#\0 \0", 8), file_kind::po},
        kind_case{"po_utf16_be", std::string("\xFE\xFF\0m\0s\0g\0i\0d", 12), file_kind::po},
        kind_case{"po_utf16_le_without_a_mark", std::string("m\0s\0g\0c\0t\0x\0t\0", 14), file_kind::po},
        kind_case{"po_utf16_be_without_a_mark", std::string("\0\r\0\n\0#", 6), file_kind::po},
        kind_case{"xml_utf16_be_without_a_mark", std::string("\0<\0x", 4), file_kind::xml},
        kind_case{"not_quite_a_keyword", "msgi", file_kind::other}, kind_case{"empty", "", file_kind::blank},
        kind_case{"a_byte_order_mark_alone", "\xEF\xBB\xBF", file_kind::blank},
        kind_case{"white_space_alone", std::string(70000, '\n'), file_kind::blank},
        kind_case{"utf16_white_space_alone", std::string("\xFF\xFE \0\n\0", 6), file_kind::blank}),
    loc_test::case_name());

TEST(pack, kind_of_a_file_whose_read_fails) {
  loc_test::failing_from source(loc_test::base_loc(), 3);
  EXPECT_EQ(kind_of(source), file_kind::read_failed);
}

// Two-byte texts whose second bytes are not zero, which the XML does not show: an edit is
// a change exactly when the new bytes differ from the old, and a packing whose every change
// leaves the bytes as they were says that nothing changed.
struct pairs_edit_case {
  const char* name;
  std::string second_bytes;  // of the sub-directory text "AB"'s two pairs
  std::string text;          // the edited text, as the XML's bytes
  std::string new_pairs;     // the text's place in the new file
  size_t changed;
};

void PrintTo(const pairs_edit_case& c, std::ostream* os) { *os << c.name; }

const pairs_edit_case pairs_edit_cases[] = {
    // "A" 0x01 "B" 0x01: shown as "AB"; U+0141 and U+0142 are the units 41 01 and 42 01.
    {"edited_to_the_pairs_it_holds", "\x01\x01", "&#x141;&#x142;",
     std::string("A\x01"
                 "B\x01\0\0",
                 6),
     0},
    // Its first pair alone: the rest of its place becomes zero.
    {"edited_to_its_first_pair", "\x01\x01", "&#x141;", std::string("A\x01\0\0\0\0", 6), 1},
    // "A" 'X' "B" 'Y': shown as "AB"; "AX" is its bytes read one by one, not its pairs.
    {"edited_to_its_bytes_one_by_one", "XY", "AX", std::string("A\0X\0\0\0", 6), 1},
    {"edited_to_the_characters_shown", "XY", "AB", "AXBY" + std::string(2, '\0'), 0},
};

class pairs_edit : public testing::TestWithParam<pairs_edit_case> {};

TEST_P(pairs_edit, is_a_change_exactly_when_the_bytes_differ) {
  const pairs_edit_case& c = GetParam();
  // Codes (1,"C") and EN (2,"AB"); EN's text at 86, then the codes text's pairs again.
  std::string loc = loc_test::make_loc({{1, "C"}}, {{"EN", {{2, "AB"}}}});
  ASSERT_EQ(loc.substr(86, 6), std::string("A\0B\0\0\0", 6));
  loc[87] = c.second_bytes[0];
  loc[89] = c.second_bytes[1];
  std::string xml = extract(loc);
  const std::string shown = ">AB</string>";
  ASSERT_NE(xml.find(shown), std::string::npos);
  xml.replace(xml.find(shown), shown.size(), ">" + c.text + "</string>");

  const packed p = pack(loc, xml);
  ASSERT_EQ(p.result.outcome, outcome::success) << problems_of(p.result);
  EXPECT_EQ(p.result.figures.changed, c.changed);
  EXPECT_EQ(p.result.figures.in_place, c.changed);
  EXPECT_EQ(p.result.figures.moved, 0u);
  EXPECT_EQ(p.result.figures.bytes_added, 0u);
  ASSERT_EQ(p.bytes.size(), loc.size());
  EXPECT_EQ(p.bytes.substr(86, 6), c.new_pairs);
  EXPECT_EQ(p.bytes.substr(0, 86), loc.substr(0, 86));
  const std::vector<std::string> lines = pack_lines(p.result);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            c.changed == 0 ? "File packed successfully: nothing changed!" : "File packed successfully!");
  if (c.changed == 0) {
    EXPECT_EQ(lines[0], "Strings changed: 0 (in place: 0, moved: 0); bytes added: 0");
  }
}

INSTANTIATE_TEST_SUITE_P(pack, pairs_edit, testing::ValuesIn(pairs_edit_cases), loc_test::case_name());

// ---- The read back, in the run ---------------------------------------------------------

// The placement followed by one fault in the new file, as a fault of the packer's own
// would leave it: the run must end in an internal error, with nothing to write.
template <void (*fault)(std::vector<char>& file, loc::file_tail& tail)>
bool placed_then_broken(const loc::file_map& map, const loc::text_changes& changes, std::vector<char>& file,
                        loc::file_tail& tail, loc::placement_figures& figures,
                        std::vector<loc::placement_conflict>& conflicts) {
  if (!loc::place_texts(map, changes, file, tail, figures, conflicts)) return false;
  fault(file, tail);
  return true;
}

struct faulty_placement_case {
  const char* name;
  text_placer place;
};

void PrintTo(const faulty_placement_case& c, std::ostream* os) { *os << c.name; }

class faulty_placement : public testing::TestWithParam<faulty_placement_case> {};

// base_loc() with "A" (at 76) emptied in place and "C" made "CDE", moved to the end at 100
// (the tail "C\0D\0E\0\0\0", its text the changes' bytes "C\0D\0E\0"), its position field
// at 92.
TEST_P(faulty_placement, is_caught_before_anything_is_written) {
  const std::string loc = loc_test::base_loc();
  const std::string xml = with_texts(extract(loc), {{0, ""}, {2, "CDE"}});
  ASSERT_EQ(pack(loc, xml).result.outcome, outcome::success);
  const packed p = pack(loc, xml, GetParam().place);
  EXPECT_EQ(p.result.outcome, outcome::internal_error);
  EXPECT_EQ(p.result.problems.total, 0u);
}

// The faults, each in the bytes that one of the read back's comparisons covers.
void unchanged_text_overwritten(std::vector<char>& file, loc::file_tail&) { file[78] = 'Z'; }
void old_place_not_cleared(std::vector<char>& file, loc::file_tail&) { file[76] = 'A'; }
// The moved text read from the wrong bytes of the changes: "D\0E\0", so the tail reads "DE".
void moved_text_read_from_other_bytes(std::vector<char>&, loc::file_tail& tail) {
  tail.texts[0].from += 2;
  tail.texts[0].size -= 2;
}
void position_field_off(std::vector<char>& file, loc::file_tail&) { file[92] += 2; }
void tail_cut(std::vector<char>&, loc::file_tail& tail) { tail.size -= 2; }
void table_count_changed(std::vector<char>& file, loc::file_tail&) { file[80] = 0; }

INSTANTIATE_TEST_SUITE_P(
    pack, faulty_placement,
    testing::Values(faulty_placement_case{"unchanged_text_overwritten",
                                          placed_then_broken<unchanged_text_overwritten>},
                    faulty_placement_case{"old_place_not_cleared", placed_then_broken<old_place_not_cleared>},
                    faulty_placement_case{"moved_text_read_from_other_bytes",
                                          placed_then_broken<moved_text_read_from_other_bytes>},
                    faulty_placement_case{"position_field_off", placed_then_broken<position_field_off>},
                    faulty_placement_case{"tail_cut", placed_then_broken<tail_cut>},
                    faulty_placement_case{"table_count_changed", placed_then_broken<table_count_changed>}),
    loc_test::case_name());

// One change that leaves the bytes as they were and one that does not: both are counted.
TEST(pack, a_change_to_the_same_bytes_beside_a_real_one_is_counted) {
  std::string loc = loc_test::make_loc({{1, "C"}}, {{"EN", {{2, "A"}, {3, "B"}}}});
  ASSERT_EQ(loc.substr(94, 8), std::string("A\0\0\0B\0\0\0", 8));
  loc[95] = '\x01';
  std::string xml = extract(loc);
  xml.replace(xml.find(">A</string>"), 11, ">&#x141;</string>");
  xml.replace(xml.find(">B</string>"), 11, ">D</string>");
  const packed p = pack(loc, xml);
  ASSERT_EQ(p.result.outcome, outcome::success) << problems_of(p.result);
  EXPECT_EQ(p.result.figures.changed, 2u);
  EXPECT_EQ(p.result.figures.in_place, 2u);
  EXPECT_EQ(p.bytes.substr(94, 8), std::string("A\x01\0\0D\0\0\0", 8));
}

// ---- What a PO file's messages make of the texts ----------------------------------------

// The PO fixture: codes (1,"Options") (3,"a" U+0004 "z") (4,""), and MENU (1,"Ship " and the
// unit D83E, half of a surrogate pair) (2,"Bell" U+2407, a control picture) (3,"Save").
std::string po_game() {
  std::string loc = loc_test::make_loc({{1, "Options"}, {3, std::string("a\x04z")}, {4, ""}},
                                       {{"MENU", {{1, "Ship X"}, {2, "Bell Y"}, {3, "Save"}}}});
  const auto last_unit = [&loc](const std::string& ascii, char low, char high) {
    std::string wide;
    for (const char c : ascii) wide += std::string{c, '\0'};
    const size_t at = loc.find(wide);
    EXPECT_NE(at, std::string::npos) << ascii;
    loc[at + wide.size() - 2] = low;
    loc[at + wide.size() - 1] = high;
  };
  last_unit("Ship X", '\x3E', '\xD8');
  last_unit("Bell Y", '\x07', '\x24');
  return loc;
}

// A PO file's header and its empty line: its first message is on line 5.
const std::string po_head = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";

std::string po_msg(const std::string& context, const std::string& id, const std::string& str) {
  return "msgctxt \"" + context + "\"\nmsgid \"" + id + "\"\nmsgstr \"" + str + "\"\n\n";
}

const std::string update_hint =
    "Not applied where the LOC file changed: update the PO file from a POT of this LOC file (msgmerge, or "
    "Poedit's \"Update from POT\") and translate what it marks!";
const std::string no_change = "Strings changed: 0 (in place: 0, moved: 0); bytes added: 0";
const std::string nothing_changed = "File packed successfully: nothing changed!";
const std::string one_refused = "Refused: 1 problem in all, nothing written!";

std::string applied_line(int applied, int changed, int unknown) {
  return "Messages applied: " + std::to_string(applied) + "; not applied: 0 fuzzy, 0 untranslated, " +
         std::to_string(changed) + " with a changed source, " + std::to_string(unknown) + " with no such key";
}

struct po_case {
  const char* name;
  std::string po;
  std::vector<std::string> lines;  // the console after the banner
  // On a success with changes: the XML edit (from, to) of po_game's XML that gives the same file.
  std::pair<std::string, std::string> same_as_xml_edit;
};

void PrintTo(const po_case& c, std::ostream* os) { *os << c.name; }

class po_messages : public testing::TestWithParam<po_case> {};

TEST_P(po_messages, apply_only_to_the_text_they_were_made_from) {
  const po_case& c = GetParam();
  const std::string loc = po_game();
  const packed p = pack(loc, c.po);
  EXPECT_EQ(pack_lines(p.result), c.lines);
  if (p.result.outcome != outcome::success) return;
  if (c.same_as_xml_edit.first.empty()) {
    EXPECT_TRUE(p.bytes == loc);
    return;
  }
  std::string xml = extract(loc);
  const size_t at = xml.find(c.same_as_xml_edit.first);
  ASSERT_NE(at, std::string::npos);
  const packed expected =
      pack(loc, xml.replace(at, c.same_as_xml_edit.first.size(), c.same_as_xml_edit.second));
  ASSERT_EQ(expected.result.outcome, outcome::success) << problems_of(expected.result);
  EXPECT_TRUE(p.bytes == expected.bytes);
}

std::vector<po_case> po_cases() {
  const std::string no_form = ", which a PO file cannot carry: not applied.";
  // 57 letters after "codes/" and two letters of two bytes: the 64th character ends in the
  // 65th byte.
  const std::string long_key = "codes/" + std::string(57, 'k') + "\xC3\xA9\xC3\xA9" + "tail";
  const std::string key_of_64 = "codes/" + std::string(58, 'k');
  return {
      // The unit that makes no character shown as U+FFFD: the message was made from another
      // text (here D83D), and a translation applied would replace the game's.
      {"broken_units",
       po_head + po_msg("MENU/1", "Ship \xEF\xBF\xBD", "Navire"),
       {"Line 5: the text of \"MENU/1\" holds UTF-16 units that make no character" + no_form, update_hint,
        applied_line(0, 1, 0), no_change, nothing_changed},
       {}},
      {"eot",
       po_head + po_msg("codes/3", "a\x04z", "b"),
       {"Line 5: the text of \"codes/3\" holds U+0004" + no_form, update_hint, applied_line(0, 1, 0),
        no_change, nothing_changed},
       {}},
      // The picture reads back as the byte 0x07; shown as the picture, it is no source either.
      {"control_picture_read_as_its_byte",
       po_head + po_msg("MENU/2", "Bell \x07", "Cloche"),
       {"Line 5: the text of \"MENU/2\" holds a control picture (U+2407, U+2408, U+240B or U+240C)" + no_form,
        update_hint, applied_line(0, 1, 0), no_change, nothing_changed},
       {}},
      {"control_picture_as_a_picture",
       po_head + po_msg("MENU/2", "Bell \xE2\x90\x87", "Cloche") + po_msg("MENU/3", "Save", "Enregistrer"),
       {"Line 5: the text of \"MENU/2\" holds a control picture (U+2407, U+2408, U+240B or U+240C)" + no_form,
        update_hint, applied_line(1, 1, 0), "Strings changed: 1 (in place: 0, moved: 1); bytes added: 25",
        "File packed successfully!"},
       {">Save<", ">Enregistrer<"}},
      // An empty text has no message in a template; one made by hand fills it.
      {"empty_text_filled",
       po_head + po_msg("codes/4", "", "Rempli"),
       {applied_line(1, 0, 0), "Strings changed: 1 (in place: 0, moved: 1); bytes added: 7",
        "File packed successfully!"},
       {"<string id=\"4\"/>", "<string id=\"4\">Rempli</string>"}},
      {"empty_text_with_another_source",
       po_head + po_msg("codes/4", "Full", "Rempli"),
       {"Line 5: the text of \"codes/4\" is no longer this message's source: not applied.", update_hint,
        applied_line(0, 1, 0), no_change, nothing_changed},
       {}},
      // A key past 64 characters is cut short on a character's boundary.
      {"long_unknown_key",
       po_head + po_msg(long_key, "x", "y") + po_msg(key_of_64, "x", "y"),
       {"Line 5: no string has the key \"codes/" + std::string(57, 'k') + "\xC3\xA9...\".",
        "Line 9: no string has the key \"" + key_of_64 + "\".", update_hint, applied_line(0, 0, 2), no_change,
        nothing_changed},
       {}},
      {"long_key_given_twice",
       po_head + po_msg(long_key, "x", "y") + po_msg(long_key, "x", "z"),
       {"Line 9: a second message with the key \"codes/" + std::string(57, 'k') +
            "\xC3\xA9...\", first at line 5.",
        one_refused},
       {}},
      {"unknown_key_given_twice",
       po_head + po_msg("codes/99", "x", "y") + po_msg("codes/99", "x", "z"),
       {"Line 9: a second message with the key \"codes/99\", first at line 5.", one_refused},
       {}},
      // Keys lost on the way (csv2po without its template, XLIFF and back): refused once.
      {"no_message_with_a_key",
       po_head + "msgid \"Options\"\nmsgstr \"Param\"\n\nmsgid \"Save\"\nmsgstr \"Enregistrer\"\n",
       {"Line 5: no message has a key (msgctxt: the string's table/id, which vesk_loc_po writes with each "
        "message), so none can be applied; tool steps drop the keys (csv2po without -t, or po2xliff then "
        "xliff2po): make the PO file again from vesk_loc_po's template, or give csv2po the template with -t.",
        one_refused},
       {}},
      {"some_messages_with_a_key",
       po_head + "msgid \"Options\"\nmsgstr \"Param\"\n\n" + po_msg("MENU/3", "Save", "Save"),
       {"Line 5: a message without a key (msgctxt).", update_hint, applied_line(1, 0, 1), no_change,
        nothing_changed},
       {}},
      {"a_header_alone", po_head, {applied_line(0, 0, 0), no_change, nothing_changed}, {}},
      {"empty_file",
       "",
       {"Line 1: the XML or PO file is empty (at most a byte-order mark and white space).", one_refused},
       {}},
      {"a_byte_order_mark_alone",
       "\xEF\xBB\xBF",
       {"Line 1: the XML or PO file is empty (at most a byte-order mark and white space).", one_refused},
       {}},
      {"white_space_alone",
       " \r\n\t\n",
       {"Line 1: the XML or PO file is empty (at most a byte-order mark and white space).", one_refused},
       {}},
  };
}

INSTANTIATE_TEST_SUITE_P(pack, po_messages, testing::ValuesIn(po_cases()), loc_test::case_name());

// U+FFFE and U+FFFF in a sub-directory text are refused by either route, each with the
// line where it stands: the PO route's translation by the encoder, the XML by its reader,
// both saying that XML does not allow them.
TEST(pack, noncharacters_are_refused_from_a_po_file_as_from_the_xml) {
  const std::string loc = loc_test::make_loc({{1, "C"}}, {{"EN", {{2, "Ab"}}}});
  const std::string po_header = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
  const auto po = [&](const std::string& str) {
    return po_header + "msgctxt \"EN/2\"\nmsgid \"Ab\"\nmsgstr \"" + str + "\"\n";
  };
  const std::string xml = extract(loc);
  const auto xml_with = [&](const std::string& text) {
    std::string x = xml;
    return x.replace(x.find(">Ab<"), 4, ">" + text + "<");
  };
  const struct {
    std::string edits;
    std::string problems;
  } cases[] = {
      {po("a\xEF\xBF\xBE"),
       "line 5: the translation of \"EN/2\": the 2nd character, U+FFFE, cannot be stored: it is a "
       "noncharacter, which XML does not allow\n"},
      {po("\xEF\xBF\xBF"),
       "line 5: the translation of \"EN/2\": the 1st character, U+FFFF, cannot be stored: it is a "
       "noncharacter, which XML does not allow\n"},
      {xml_with("a&#xFFFE;"),
       "line 6: a reference to U+FFFE \"&#xFFFE;\", a character that XML does not allow\n"},
      {xml_with("&#65535;"),
       "line 6: a reference to U+FFFF \"&#65535;\", a character that XML does not allow\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edits);
    const packed p = pack(loc, c.edits);
    EXPECT_EQ(p.result.outcome, outcome::refused);
    EXPECT_EQ(problems_of(p.result), c.problems);
  }
}

}  // namespace
