// The built packer run as a user runs it, each test in a scratch folder of its own (see
// support/scratch_folder.h): the order of its arguments, the output it writes or refuses to
// write, its console bytes and exit status, and the folder it leaves, unchanged on every
// refusal. The XML files are the extractor's own, made in memory and edited as a
// translator edits them.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "loc_builder.h"
#include "loc_files.h"
#include "memory_io.h"
#include "run_tool.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using cli_test::run_result;
using cli_test::same_bytes;
using loc_test::base_loc;
using loc_test::loc_bytes;
using loc_test::make_loc;

const std::string banner = cli_test::banner_of("Vesk LOC files packer");

std::string console(const std::vector<std::string>& lines) { return cli_test::console_of(banner, lines); }
using cli_test::shown_console;

// The extractor's XML of `loc`, as vesk_loc_ext writes it.
std::string xml_of(const std::string& loc) {
  const loc_test::converted c = loc_test::convert_bytes(loc);
  EXPECT_EQ(c.result, outcome::success);
  return c.text;
}

// `xml` with the text of its string element number `n` (from 0, in file order) replaced by
// `text`, written as it is (references and all).
std::string with_text(std::string xml, int n, const std::string& text) {
  const std::string start = "<string id=\"";
  size_t at = xml.find(start);
  for (int k = 0; k < n && at != std::string::npos; ++k) at = xml.find(start, at + 1);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no string element " << n;
    return xml;
  }
  const size_t quote = xml.find('"', at + start.size());
  const size_t end = xml.compare(quote + 1, 2, "/>") == 0 ? quote + 3 : xml.find("</string>", quote) + 9;
  return xml.replace(quote + 1, end - quote - 1, text.empty() ? "/>" : ">" + text + "</string>");
}

// `s` with the first `from` replaced by `to`.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no \"" << from << "\" in " << s;
    return s;
  }
  return s.replace(at, from.size(), to);
}

// The small fixture: codes (1,"A") (2,"B"), sub-directory EN (3,"C"); EN's count at 80, its
// entry at 88/92, "C" at 96, 100 bytes. Its XML edited so that "A" is emptied (in place,
// the old byte zeroed) and "C" becomes "CDE" (moved to the end, at 100, its position
// counted from EN's count at 80).
const std::string edited_xml_text = "edited";
std::string edited_xml() { return with_text(with_text(xml_of(base_loc()), 0, ""), 2, "CDE"); }
std::string edited_loc() {
  std::string b = loc_bytes().raw(base_loc()).patch_i32(92, 100 - 80).str();
  b[76] = '\0';
  return b + std::string("C\0D\0E\0\0\0", 8);
}
const std::vector<std::string> edited_lines = {"Strings changed: 2 (in place: 1, moved: 1); bytes added: 8",
                                               "File packed successfully!"};
const std::vector<std::string> unchanged_lines = {
    "Strings changed: 0 (in place: 0, moved: 0); bytes added: 0",
    "File packed successfully: nothing changed!"};

class pack_cli : public cli_test::scratch_folder {
 public:
  pack_cli() : scratch_folder(VESK_PACK) {}

  // english.loc and its XML english_loc.xml, edited as above.
  void write_pair() const {
    write_file("english.loc", base_loc());
    write_file("english_loc.xml", edited_xml());
  }

  // The run ended with these console lines after the banner, and exit status 0 or 1.
  void expect_console(const run_result& r, const std::vector<std::string>& lines, int status) const {
    EXPECT_EQ(r.out, console(lines)) << shown_console(r.out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, status);
  }

  // A refused run: its lines, status 1 and the folder exactly as it was.
  void expect_refused(const std::vector<std::string>& args, const std::vector<std::string>& lines) const {
    const std::map<std::string, std::string> before = snapshot();
    expect_console(run(args), lines, 1);
    EXPECT_EQ(snapshot(), before);
  }
};

// ---- Arguments --------------------------------------------------------------------------

struct arguments_case {
  const char* name;
  std::vector<std::string> args;
  const char* output;  // the new file's path; null: none is written
  std::vector<std::string> lines;
};

void PrintTo(const arguments_case& c, std::ostream* os) { *os << c.name; }

class arguments : public pack_cli, public ::testing::WithParamInterface<arguments_case> {};

// Beside english.loc and english_loc.xml: other.loc, a second LOC file (base_loc() with
// another id), other.xml, a second XML, cut.loc, a LOC file cut short (it starts with the
// magic, and the extractor rejects it) and notes.txt, neither.
TEST_P(arguments, find_the_loc_file_and_name_the_output) {
  const arguments_case& c = GetParam();
  write_pair();
  const std::string other_loc = loc_test::base_with(60, 7);
  write_file("other.loc", other_loc);
  write_file("other.xml", xml_of(other_loc));
  write_file("cut.loc", base_loc().substr(0, 90));
  write_file("notes.txt", "notes");
  // Translators' files whose first character comes late, or in UTF-16 or UTF-32, and an
  // empty file.
  write_file("spaced.xml", std::string(100, ' ') + edited_xml());
  write_file("blank_lines.po", std::string(80, '\n') + "# French\nmsgid \"\"\nmsgstr \"\"\n");
  write_file("utf16.po", std::string("\xFF\xFE#\0 \0F\0r\0\n\0", 12));
  write_file("utf16_unmarked.po", std::string("m\0s\0g\0i\0d\0 \0", 12));
  write_file("utf32.po", std::string("\xFF\xFE\0\0#\0\0\0 \0\0\0", 12));
  write_file("utf32_unmarked.po", std::string("\0\0\0\n\0\0\0m\0\0\0s\0\0\0g\0\0\0i\0\0\0d", 24));
  write_file("utf32.xml", std::string("\0\0\xFE\xFF\0\0\0<\0\0\0x", 12));
  write_file("utf32_unmarked.xml", std::string("<\0\0\0x\0\0\0", 8));
  write_file("empty.txt", "");
  std::map<std::string, std::string> before = snapshot();
  expect_console(run(c.args), c.lines, c.output ? 0 : 1);
  std::map<std::string, std::string> after = snapshot();
  if (c.output) {
    EXPECT_TRUE(same_bytes(read_file(c.output), edited_loc()));
    EXPECT_EQ(after.erase(c.output), 1u);
    before.erase(c.output);
  }
  EXPECT_EQ(after, before);
}

const std::string usage = "Usage: vesk_loc_pack <loc_file> <xml_file> [<output_file>]";
const std::string two_locs = "Two LOC files given, no XML file!";
const std::string xml_output = "The output file given is an XML file!";
const std::string po_output = "The output file given is a PO file!";
const std::string refused_one = "Refused: 1 problem in all, nothing written!";

INSTANTIATE_TEST_SUITE_P(
    pack_cli, arguments,
    ::testing::Values(
        arguments_case{"loc_then_xml", {"english.loc", "english_loc.xml"}, "english.loc.new", edited_lines},
        arguments_case{"xml_then_loc", {"english_loc.xml", "english.loc"}, "english.loc.new", edited_lines},
        arguments_case{
            "explicit_output", {"english.loc", "english_loc.xml", "out.loc"}, "out.loc", edited_lines},
        // With three paths too the LOC file is the one of the first two with the magic.
        arguments_case{"explicit_output_xml_first",
                       {"english_loc.xml", "english.loc", "out.loc"},
                       "out.loc",
                       edited_lines},
        // A LOC file given as the output is replaced, as asked (a copy in the game's folder).
        arguments_case{"explicit_output_over_a_loc_file",
                       {"english_loc.xml", "english.loc", "other.loc"},
                       "other.loc",
                       edited_lines},
        arguments_case{"explicit_output_over_another_file",
                       {"english.loc", "english_loc.xml", "notes.txt"},
                       "notes.txt",
                       edited_lines},
        // An XML file there would be lost, edits and all.
        arguments_case{"explicit_output_over_an_xml_file",
                       {"english.loc", "english_loc.xml", "other.xml"},
                       nullptr,
                       {xml_output}},
        arguments_case{"explicit_output_over_an_xml_file_after_white_space",
                       {"english.loc", "english_loc.xml", "spaced.xml"},
                       nullptr,
                       {xml_output}},
        arguments_case{"explicit_output_over_a_po_file_after_blank_lines",
                       {"english.loc", "english_loc.xml", "blank_lines.po"},
                       nullptr,
                       {po_output}},
        arguments_case{"explicit_output_over_a_utf16_po_file",
                       {"english.loc", "english_loc.xml", "utf16.po"},
                       nullptr,
                       {po_output}},
        arguments_case{"explicit_output_over_a_utf16_po_file_without_a_mark",
                       {"english.loc", "english_loc.xml", "utf16_unmarked.po"},
                       nullptr,
                       {po_output}},
        arguments_case{"explicit_output_over_a_utf32_po_file",
                       {"english.loc", "english_loc.xml", "utf32.po"},
                       nullptr,
                       {po_output}},
        arguments_case{"explicit_output_over_a_utf32_po_file_without_a_mark",
                       {"english.loc", "english_loc.xml", "utf32_unmarked.po"},
                       nullptr,
                       {po_output}},
        arguments_case{"explicit_output_over_a_utf32_xml_file",
                       {"english.loc", "english_loc.xml", "utf32.xml"},
                       nullptr,
                       {xml_output}},
        // An XML file in UTF-32 is refused as a PO file in it is, by its encoding.
        arguments_case{
            "utf32_xml_file",
            {"english.loc", "utf32.xml"},
            nullptr,
            {"Line 1: UTF-32 (the file starts with its byte-order mark): save it as UTF-8.", refused_one}},
        arguments_case{"utf32_xml_file_without_a_mark",
                       {"english.loc", "utf32_unmarked.xml"},
                       nullptr,
                       {"Line 1: UTF-32 LE without a byte-order mark: save it as UTF-8.", refused_one}},
        // Any amount of white space before the XML's first '<'.
        arguments_case{
            "xml_after_white_space", {"english.loc", "spaced.xml"}, "english.loc.new", edited_lines},
        arguments_case{"empty_second_file",
                       {"english.loc", "empty.txt"},
                       nullptr,
                       {"Line 1: the XML or PO file is empty (at most a byte-order mark and white space).",
                        refused_one}},
        arguments_case{"two_xml_files",
                       {"english_loc.xml", "other.xml"},
                       nullptr,
                       {"Two XML files given, no LOC file!"}},
        arguments_case{"two_xml_files_and_an_output",
                       {"english_loc.xml", "other.xml", "english.loc"},
                       nullptr,
                       {"Two XML files given, no LOC file!"}},
        // Neither is a LOC file: the first is read as one and rejected.
        arguments_case{"xml_and_neither", {"english_loc.xml", "notes.txt"}, nullptr, {"Unkown file type!"}},
        arguments_case{"two_loc_files", {"english.loc", "other.loc"}, nullptr, {two_locs}},
        arguments_case{"two_loc_files_the_first_rejected", {"cut.loc", "english.loc"}, nullptr, {two_locs}},
        arguments_case{"two_loc_files_and_an_xml_as_output",
                       {"english.loc", "other.loc", "english_loc.xml"},
                       nullptr,
                       {two_locs}},
        arguments_case{
            "loc_file_cut_short_and_its_xml", {"english_loc.xml", "cut.loc"}, nullptr, {"Unkown file type!"}},
        arguments_case{"no_arguments", {}, nullptr, {usage}},
        arguments_case{"one_argument", {"english.loc"}, nullptr, {usage}},
        arguments_case{"four_arguments",
                       {"english.loc", "english_loc.xml", "out.loc", "more"},
                       nullptr,
                       {"Too many arguments!"}},
        arguments_case{"missing_loc_file",
                       {"missing.loc", "english_loc.xml"},
                       nullptr,
                       {"Impossible to open input file!"}},
        arguments_case{
            "missing_xml_file", {"english.loc", "missing.xml"}, nullptr, {"Impossible to open input file!"}}),
    loc_test::case_name());

// ---- The output is never an input ---------------------------------------------------

// The output's path leading to one of the inputs is refused before anything is read; a
// hard link to one, another name of its file, is only moved off that file: the new file
// takes that name and the input keeps its own name and bytes, as the extractor's output does.
TEST_F(pack_cli, output_at_an_input_path_is_refused) {
  write_pair();
  for (const char* output : {"english.loc", "english_loc.xml", "./english.loc"}) {
    SCOPED_TRACE(output);
    expect_refused({"english.loc", "english_loc.xml", output}, {"Impossible to open output file!"});
  }
}

#ifndef _WIN32  // a symbolic link needs a privilege on Windows
TEST_F(pack_cli, output_through_a_symbolic_link_to_an_input_is_refused) {
  write_pair();
  fs::create_symlink("english.loc", at("to_loc"));
  fs::create_symlink("english_loc.xml", at("to_xml"));
  fs::create_symlink("english.loc", at("english.loc.new"));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"english.loc", "english_loc.xml", "to_loc"},
                                             {"english.loc", "english_loc.xml", "to_xml"},
                                             {"english.loc", "english_loc.xml"},
                                             {"english_loc.xml", "english.loc"}}) {
    SCOPED_TRACE(args.size() == 3 ? args[2] : args[0]);
    expect_refused(args, {"Impossible to open output file!"});
  }
}
#endif

TEST_F(pack_cli, output_hard_linked_to_an_input_is_moved_off_it) {
  write_pair();
  fs::create_hard_link(path("english.loc"), path("out.loc"));
  const std::string bytes = read_file("english.loc");
  expect_console(run({"english.loc", "english_loc.xml", "out.loc"}), edited_lines, 0);
  EXPECT_EQ(read_file("english.loc"), bytes);
  EXPECT_EQ(fs::hard_link_count(path("english.loc")), 1u);
  EXPECT_TRUE(same_bytes(read_file("out.loc"), edited_loc()));
  EXPECT_EQ(list(), (std::vector<std::string>{"english.loc", "english_loc.xml", "out.loc"}));
}

// Another name of the XML is an XML file given as the output, refused as any other.
TEST_F(pack_cli, output_hard_linked_to_the_xml_is_refused) {
  write_pair();
  fs::create_hard_link(path("english_loc.xml"), path("out.loc"));
  expect_refused({"english.loc", "english_loc.xml", "out.loc"}, {"The output file given is an XML file!"});
}

// ---- Success ---------------------------------------------------------------------------

TEST_F(pack_cli, unedited_xml_gives_a_copy) {
  write_file("english.loc", loc_test::every_kind_of_entry());
  write_file("english_loc.xml", loc_test::every_kind_of_entry_xml);
  expect_console(run({"english.loc", "english_loc.xml"}), unchanged_lines, 0);
  EXPECT_TRUE(same_bytes(read_file("english.loc.new"), loc_test::every_kind_of_entry()));
  EXPECT_EQ(read_file("english_loc.xml"), loc_test::every_kind_of_entry_xml);
  EXPECT_EQ(list(), (std::vector<std::string>{"english.loc", "english.loc.new", "english_loc.xml"}));
}

// A game may store UTF-8 bytes in its texts, so the extractor's XML of it is well-formed
// UTF-8: its texts still round-trip, an edit without bytes above 0x7F is taken, and so is
// one with them once a declaration says that the bytes are meant as they are.
TEST_F(pack_cli, utf8_bytes_in_the_game_texts_still_round_trip) {
  const std::string loc = make_loc({{1, "Caf\xC3\xA9"}, {2, "Options"}});
  const std::string xml = xml_of(loc);
  write_file("english.loc", loc);
  const std::vector<std::string> one_changed = {"Strings changed: 1 (in place: 1, moved: 0); bytes added: 0",
                                                "File packed successfully!"};
  for (const std::string& edited :
       {with_text(xml, 1, "Menu"),
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n" + with_text(xml, 1, "Men\xC3\xBC")}) {
    write_file("english_loc.xml", edited);
    expect_console(run({"english.loc", "english_loc.xml"}), one_changed, 0);
    const std::string shown_xml = edited.substr(edited.find("<xml"));
    EXPECT_EQ(xml_of(read_file("english.loc.new")), shown_xml);
  }
}

#ifndef _WIN32
// Line ends as a tool that rewrites the XML leaves them. The extractor writes a game text's
// CR LF as CR CR LF, a lone CR as it is and a lone LF as CR LF; an XML library's parse and
// write gives LFs only (two for the CR LF), a conversion to LF line ends takes the CR off
// each CR LF. A text that differs only so is unchanged and keeps its bytes; a text edited
// in such a file is the only one that changes.
struct rewrite_case {
  const char* name;
  const char* program;  // run in the scratch folder with args, then the XML in and out
  std::vector<std::string> args;
  const char* edited;  // what the rewrite makes of the codes text "plain"; null: left as it is
};

void PrintTo(const rewrite_case& c, std::ostream* os) { *os << c.name; }

class rewritten_xml : public pack_cli, public ::testing::WithParamInterface<rewrite_case> {};

// Python's two XML libraries, parsing the extractor's XML as Windows-1252 (as it must be
// opened) and writing it back in their own way (ASCII, other characters as references).
const std::string python_rewrite =
    "import sys\n"
    "lib = sys.argv[1]\n"
    "if lib == 'lxml': import lxml.etree as et\n"
    "else: import xml.etree.ElementTree as et\n"
    "tree = et.parse(sys.argv[3], et.XMLParser(encoding='windows-1252'))\n"
    "if sys.argv[2] != '-':\n"
    "    tree.getroot().find(\".//string[@id='4']\").text = sys.argv[2]\n"
    "tree.write(sys.argv[4])\n";

TEST_P(rewritten_xml, changes_only_the_texts_edited) {
  const rewrite_case& c = GetParam();
  if (!fs::exists(c.program)) GTEST_SKIP() << c.program << " is missing (scripts/test.sh installs it)";
  const auto game = [](const char* fourth) {
    return make_loc({{1, "one\r\ntwo"}, {2, "lone\rcr"}, {3, "lone\nlf"}, {4, fourth}},
                    {{"EN", {{5, "x\r\ny\r\n"}, {6, "\xE9t\xE9\r\n\r\n"}}}});
  };
  const std::string loc = game("plain");
  write_file("english.loc", loc);
  write_file("extracted.xml", xml_of(loc));
  write_file("rewrite.py", python_rewrite);
  std::vector<std::string> args = c.args;
  for (const char* file : {"extracted.xml", "english_loc.xml"}) args.push_back(at(file));
  cli_test::run_options opts;
  opts.cwd = root();
  const run_result tool = cli_test::run_tool(c.program, args, opts);
  if (tool.exit_status != 0 && tool.err.find("No module named") != std::string::npos)
    GTEST_SKIP() << c.program << " lacks the library (scripts/test.sh installs it): " << tool.err;
  ASSERT_EQ(tool.exit_status, 0) << tool.err;
  ASSERT_NE(read_file("english_loc.xml"), read_file("extracted.xml"));  // the tool did rewrite it

  expect_console(run({"english.loc", "english_loc.xml"}),
                 c.edited
                     ? std::vector<std::string>{"Strings changed: 1 (in place: 1, moved: 0); bytes added: 0",
                                                "File packed successfully!"}
                     : unchanged_lines,
                 0);
  EXPECT_TRUE(same_bytes(read_file("english.loc.new"), game(c.edited ? c.edited : "plain")));
}

INSTANTIATE_TEST_SUITE_P(
    pack_cli, rewritten_xml,
    ::testing::Values(
        rewrite_case{"element_tree", "/usr/bin/python3", {"rewrite.py", "etree", "-"}, nullptr},
        rewrite_case{
            "element_tree_one_text_edited", "/usr/bin/python3", {"rewrite.py", "etree", "PLAIN"}, "PLAIN"},
        rewrite_case{"lxml", "/usr/bin/python3", {"rewrite.py", "lxml", "-"}, nullptr},
        rewrite_case{"lxml_one_text_edited", "/usr/bin/python3", {"rewrite.py", "lxml", "PLAIN"}, "PLAIN"},
        rewrite_case{"dos2unix", "/usr/bin/dos2unix", {"-q", "-n"}, nullptr}),
    loc_test::case_name());
#endif

// An existing output whose first bytes cannot be read (a file its owner made write-only)
// may be a translator's file, which the new file would replace: it is kept.
TEST_F(pack_cli, output_that_cannot_be_read_is_kept) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no write-only file";
#else
  write_pair();
  write_file("fr.po", "msgid \"\"\nmsgstr \"\"\n");
  set_mode("fr.po", 0200);
  cli_test::run_options opts;
  if (geteuid() == 0) {  // root reads any file: the run is the user nobody's, the output his
    open_to_all("", 0777);
    ASSERT_EQ(chown(at("fr.po").c_str(), 65534, 65534), 0);
    opts.uid = 65534;
  }
  const std::map<std::string, std::string> before = snapshot();
  expect_console(run({"english.loc", "english_loc.xml", "fr.po"}, opts), {"Impossible to open output file!"},
                 1);
  EXPECT_EQ(snapshot(), before);
#endif
}

// An earlier output is replaced, keeping its permissions as the extractor's output does.
TEST_F(pack_cli, existing_output_is_replaced) {
  write_pair();
  write_file("english.loc.new", "earlier output");
#ifndef _WIN32
  set_mode("english.loc.new", 0640);
#endif
  expect_console(run({"english.loc", "english_loc.xml"}), edited_lines, 0);
  EXPECT_TRUE(same_bytes(read_file("english.loc.new"), edited_loc()));
#ifndef _WIN32
  EXPECT_EQ(mode_of("english.loc.new"), 0640u);
#endif
  EXPECT_EQ(list(), (std::vector<std::string>{"english.loc", "english.loc.new", "english_loc.xml"}));
}

// A whole path as Explorer passes a dropped file.
std::string dropped(std::string path) {
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
#endif
  return path;
}

// Paths with characters beyond ASCII, in folders, given whole as Explorer gives dropped files
// (in either order, with "\\" between folders on Windows).
TEST_F(pack_cli, paths_beyond_ascii) {
  make_dir("Übersetzung/данные");
  const std::string loc = "Übersetzung/данные/english é.loc", xml = "Übersetzung/данные/中文.xml";
  write_file(loc, base_loc());
  write_file(xml, edited_xml());
  for (const bool xml_first : {false, true}) {
    SCOPED_TRACE(xml_first ? "xml first" : "loc first");
    fs::remove(path(loc + ".new"));
    const std::string dropped_loc = dropped(at(loc)), dropped_xml = dropped(at(xml));
    expect_console(run(xml_first ? std::vector<std::string>{dropped_xml, dropped_loc}
                                 : std::vector<std::string>{dropped_loc, dropped_xml}),
                   edited_lines, 0);
    EXPECT_TRUE(same_bytes(read_file(loc + ".new"), edited_loc()));
  }
  expect_console(run({loc, xml, "Übersetzung/neu ñ.loc"}), edited_lines, 0);
  EXPECT_TRUE(same_bytes(read_file("Übersetzung/neu ñ.loc"), edited_loc()));
  EXPECT_EQ(list(), cli_test::with_folders({loc, loc + ".new", xml, "Übersetzung/neu ñ.loc"}));
}

// The XML's size is refused before it is read, so a sparse file shows the ceiling cheaply.
TEST_F(pack_cli, xml_past_the_ceiling_is_refused) {
  write_file("english.loc", base_loc());
  write_file("english_loc.xml", "");
  std::error_code ec;
  fs::resize_file(path("english_loc.xml"), uintmax_t{1} << 31, ec);
  if (ec) GTEST_SKIP() << "no file of 2 GiB here: " << ec.message();
  expect_console(run({"english.loc", "english_loc.xml"}), {"Not enough memory!"}, 1);
  EXPECT_EQ(fs::file_size(path("english_loc.xml")), uintmax_t{1} << 31);
  EXPECT_EQ(read_file("english.loc"), base_loc());
  std::vector<std::string> names;  // not list(), which would read the whole file
  for (const fs::directory_entry& e : fs::directory_iterator(path("")))
    names.push_back(e.path().filename().u8string());
  EXPECT_EQ(names.size(), 2u);
}

// ---- Refusals --------------------------------------------------------------------------

struct refusal_case {
  const char* name;
  std::string loc;  // written as english.loc
  std::string xml;  // written as english_loc.xml
  std::vector<std::string> lines;
};

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

class refusal : public pack_cli, public ::testing::WithParamInterface<refusal_case> {};

TEST_P(refusal, prints_its_lines_and_changes_nothing) {
  const refusal_case& c = GetParam();
  write_file("english.loc", c.loc);
  write_file("english_loc.xml", c.xml);
  write_file("english.loc.new", "earlier output");
  expect_refused({"english.loc", "english_loc.xml"}, c.lines);
}

// base_loc() with EN's string id 0x41414141 and the second codes text moved onto EN's
// entry, which then reads as "AAAA\x10": EN's text can be changed only in place.
std::string entry_list_in_a_text() {
  return loc_bytes()
      .raw(make_loc({{1, "A"}, {2, "B"}}, {{"EN", {{0x41414141, "C"}}}}))
      .patch_i32(72, 36)
      .str();
}

// Six codes strings and six in BIG, each given a character its table cannot store.
std::string twelve_unstorable() {
  std::string xml = xml_of(loc_test::many_strings_loc(6));
  for (int i = 0; i < 12; ++i) xml = with_text(xml, i, i < 6 ? "&#x4E2D;" : "&#x100;");
  return xml;
}

// A file with the accented letters of Western European texts, and its XML as an editor
// saves it in UTF-8 without a byte-order mark: each byte from 0xA0 up (the same code point
// in Windows-1252 as in Unicode) as its two UTF-8 bytes, written out here rather than
// converted by the code under test.
std::string accented_loc() {
  return make_loc({{1, "Caf\xE9"}, {2, "Options"}}, {{"FR", {{3, "\xE0 bient\xF4t"}}}});
}
std::string as_unmarked_utf8(const std::string& latin) {
  std::string s;
  for (char b : latin) {
    const auto c = static_cast<unsigned char>(b);
    if (c < 0x80) {
      s.push_back(b);
    } else {
      s.push_back(static_cast<char>(0xC0 | c >> 6));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return s;
}

const std::string no_byte = "the 1st character, U+4E2D, has no Windows-1252 byte, which a codes text needs.";
const std::string zero_low_byte =
    "the 1st character, U+0100, cannot be stored in a sub-directory text: the low byte of its UTF-16 unit is "
    "zero, which ends the text.";

// one_table_named(names)'s XML with some of its string elements' texts replaced: the
// table's first string (id 3) is element 1 + 2k under the k-th name, on line 6 + 4k.
std::string shared_with(int names, const std::vector<std::pair<int, std::string>>& texts) {
  std::string xml = xml_of(loc_test::one_table_named(names));
  for (const auto& t : texts) xml = with_text(xml, t.first, t.second);
  return xml;
}

// The first ten of twelve_unstorable()'s problems, then the count.
std::vector<std::string> twelve_lines() {
  std::vector<std::string> lines;
  for (int i = 0; i < 6; ++i)
    lines.push_back("Line " + std::to_string(3 + i) + ": string " + std::to_string(i + 1) + " (id " +
                    std::to_string(i) + ") of table 1 (\"codes\"): " + no_byte);
  for (int i = 0; i < 4; ++i)
    lines.push_back("Line " + std::to_string(11 + i) + ": string " + std::to_string(i + 1) + " (id " +
                    std::to_string(100000 + i) + ") of table 2 (\"BIG\"): " + zero_low_byte);
  lines.push_back("Refused: 12 problems in all, nothing written!");
  return lines;
}

std::vector<refusal_case> refusal_cases() {
  const std::string loc = base_loc(), xml = xml_of(loc);
  return {
      {"loc_file_the_extractor_rejects", loc.substr(0, 90), xml, {"Unkown file type!"}},
      {"doctype", loc, "<!DOCTYPE xml>" + xml, {"Line 1: a DOCTYPE, which is not accepted.", refused_one}},
      {"undefined_entity",
       loc,
       with_text(xml, 1, "&nbsp;"),
       {"Line 4: an undefined entity \"&nbsp;\".", refused_one}},
      {"renamed_table",
       loc,
       replaced(xml, "\"EN\"", "\"FR\""),
       {"Line 6: table 2 (\"EN\") is named \"FR\" in the XML.", refused_one}},
      {"string_missing",
       loc,
       replaced(xml, "\t\t<string id=\"2\">B</string>\r\n", ""),
       {"Line 3: string 2 (id 2) of table 1 (\"codes\") is missing in the XML.", refused_one}},
      {"extra_string",
       loc,
       replaced(xml, "\t</sub>", "\t\t<string id=\"4\">D</string>\r\n\t</sub>"),
       {"Line 5: table 1 (\"codes\") holds 2 strings in the LOC file, and more in the XML.", refused_one}},
      {"changed_id",
       loc,
       replaced(xml, "id=\"2\"", "id=\"02\""),
       {"Line 4: string 2 (id 2) of table 1 (\"codes\") has the id \"02\" in the XML.", refused_one}},
      // A name or id that only adds characters after the LOC file's own differs all the same.
      {"table_name_longer",
       loc,
       replaced(xml, "\"EN\"", "\"ENX\""),
       {"Line 6: table 2 (\"EN\") is named \"ENX\" in the XML.", refused_one}},
      {"id_longer",
       loc,
       replaced(xml, "id=\"2\"", "id=\"20\""),
       {"Line 4: string 2 (id 2) of table 1 (\"codes\") has the id \"20\" in the XML.", refused_one}},
      {"codes_character_without_a_byte",
       loc,
       with_text(xml, 0, "&#x4E2D;"),
       {"Line 3: string 1 (id 1) of table 1 (\"codes\"): " + no_byte, refused_one}},
      {"sub_directory_character_with_a_zero_low_byte",
       loc,
       with_text(xml, 2, "&#x100;"),
       {"Line 7: string 1 (id 3) of table 2 (\"EN\"): " + zero_low_byte, refused_one}},
      // Characters counted as the translator sees them: an entity is one, and so is a
      // character beyond U+FFFF, which takes two units.
      {"character_counted_in_the_text",
       loc,
       with_text(xml, 0, "Hello &amp; w\xF6rld&#x4E2D;"),
       {"Line 3: string 1 (id 1) of table 1 (\"codes\"): the 14th character, U+4E2D, has no Windows-1252 "
        "byte, which a codes text needs.",
        refused_one}},
      {"character_counted_past_one_beyond_the_plane",
       loc,
       with_text(xml, 2, "&#x1F601;&#x200;"),
       {"Line 7: string 1 (id 3) of table 2 (\"EN\"): the 2nd character, U+0200, cannot be stored in a "
        "sub-directory text: the low byte of its UTF-16 unit is zero, which ends the text.",
        refused_one}},
      {"one_entry_edited_two_ways",
       loc_test::one_table_named(2),
       shared_with(2, {{1, "Hi"}, {3, "Ho"}}),
       {"Line 10: string 1 (id 3) of table 3 (\"T2\") is the entry of line 6 again, and edited otherwise.",
        refused_one}},
      // The line named is that of the first edit, not of the first appearance.
      {"one_entry_edited_two_ways_after_an_unchanged_appearance",
       loc_test::one_table_named(3),
       shared_with(3, {{3, "Hi"}, {5, "Ho"}}),
       {"Line 14: string 1 (id 3) of table 4 (\"T3\") is the entry of line 10 again, and edited otherwise.",
        refused_one}},
      // The codes table lies where the two names' table lies: an edit under the second name,
      // which cannot be placed, is named with that appearance's table and line.
      {"edit_under_a_later_name_that_cannot_be_placed",
       loc_test::one_table_everywhere(2, 1, 2),
       with_text(xml_of(loc_test::one_table_everywhere(2, 1, 2)), 2, "yy"),
       {"Line 9: string 1 (id 0) of table 3 (\"D\") must move to the end of the file, but its position field "
        "lies in the entry of string 1 (id 0) of table 1 (\"codes\") (line 3).",
        refused_one}},
      // An appearance that cannot be stored and another edited otherwise are two problems,
      // whichever comes first; beside an unchanged appearance it is one.
      {"one_entry_unstorable_then_edited_otherwise",
       loc_test::one_table_named(2),
       shared_with(2, {{1, "Hi&#x100;"}, {3, "Ho"}}),
       {"Line 6: string 1 (id 3) of table 2 (\"T1\"): the 3rd character, U+0100, cannot be stored in a "
        "sub-directory text: the low byte of its UTF-16 unit is zero, which ends the text.",
        "Line 10: string 1 (id 3) of table 3 (\"T2\") is the entry of line 6 again, and edited otherwise.",
        "Refused: 2 problems in all, nothing written!"}},
      {"one_entry_edited_then_unstorable",
       loc_test::one_table_named(2),
       shared_with(2, {{1, "Ho"}, {3, "&#x100;"}}),
       {"Line 10: string 1 (id 3) of table 3 (\"T2\"): " + zero_low_byte,
        "Line 10: string 1 (id 3) of table 3 (\"T2\") is the entry of line 6 again, and edited otherwise.",
        "Refused: 2 problems in all, nothing written!"}},
      {"one_entry_unstorable_then_unchanged",
       loc_test::one_table_named(2),
       shared_with(2, {{1, "&#x100;"}}),
       {"Line 6: string 1 (id 3) of table 2 (\"T1\"): " + zero_low_byte, refused_one}},
      {"change_that_must_move_over_an_entry_list",
       entry_list_in_a_text(),
       with_text(xml_of(entry_list_in_a_text()), 2, "CCC"),
       {"Line 7: string 1 (id 1094795585) of table 2 (\"EN\") must move to the end of the file, but its "
        "position field lies in the text of string 2 (id 2) of table 1 (\"codes\") (line 4).",
        refused_one}},
      {"twelve_problems", loc_test::many_strings_loc(6), twelve_unstorable(), twelve_lines()},
      {"utf8_without_a_mark_once_at_the_first_text_it_would_change",
       accented_loc(),
       with_text(as_unmarked_utf8(xml_of(accented_loc())), 1, "Param\xC3\xA8tres"),
       {"Line 3: string 1 (id 1) of table 1 (\"codes\") holds UTF-8 bytes in a file without a byte-order "
        "mark "
        "or declaration, which is read as Windows-1252: save it as \"UTF-8 with BOM\", or declare "
        "encoding=\"UTF-8\", or declare encoding=\"windows-1252\" if the bytes are meant as they are.",
        refused_one}},
      {"invalid_utf8_after_a_bom",
       loc,
       "\xEF\xBB\xBF" + with_text(xml, 1, "\xE9"),
       {"Line 4: bytes that are not valid UTF-8.", refused_one}},
  };
}

INSTANTIATE_TEST_SUITE_P(pack_cli, refusal, ::testing::ValuesIn(refusal_cases()), loc_test::case_name());

}  // namespace
