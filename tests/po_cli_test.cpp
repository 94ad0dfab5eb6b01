// The built PO writer and the packer given PO files, run as a user runs them in scratch
// folders: the template's and the PO file's exact bytes, the console lines and exit status,
// what the packer applies of a PO file and what it refuses, with the folder unchanged on
// every refusal; and, where Debian's gettext and Python's PO libraries are installed, a
// translation carried across a game update by msgmerge, and the files read alike by them.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "loc_builder.h"
#include "memory_io.h"
#include "po/po_reader.h"
#include "random_loc.h"
#include "run_tool.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using cli_test::run_result;
using cli_test::same_bytes;
using loc_test::loc_string;
using loc_test::loc_subdir;
using loc_test::make_loc;

const std::string po_banner = cli_test::banner_of("Vesk LOC files PO writer");
const std::string pack_banner = cli_test::banner_of("Vesk LOC files packer");
const std::string version = VESK_VERSION;
using cli_test::console_of;
using cli_test::shown_console;

// The extractor's XML of `loc`, as vesk_loc_ext writes it.
std::string xml_of(const std::string& loc) {
  const loc_test::converted c = loc_test::convert_bytes(loc);
  EXPECT_EQ(c.result, outcome::success);
  return c.text;
}

// The small game: codes with an ordinary text, one that PO escapes, an empty one, one
// holding U+0004 and one with bytes above 0x7F; a sub-directory MENU whose id 1003 appears
// twice; a sub-directory whose name holds '/'; a second table named MENU.
std::string game() {
  return make_loc(
      {{1, "Options"}, {2, "say \"hi\"\\\r\n\tok"}, {3, ""}, {4, "a\x04z"}, {5, "caf\xE9 \x80\x81"}},
      {{"MENU", {{1003, "Save"}, {1003, "Save as"}}}, {"a/b", {{7, "x"}}}, {"MENU", {{1, "Load"}}}});
}

std::string header(const std::string& first_comment, const std::string& counts) {
  return "# " + first_comment + "\n# " + counts +
         "\n# A message's context is its string's key: table/id, with #k after the id for the k-th string of "
         "that id in its table.\n"
         "msgid \"\"\nmsgstr \"\"\n"
         "\"Project-Id-Version: game.loc\\n\"\n"
         "\"MIME-Version: 1.0\\n\"\n"
         "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
         "\"Content-Transfer-Encoding: 8bit\\n\"\n"
         "\"X-Generator: vesk_loc_po " +
         version + "\\n\"\n";
}

const std::string game_counts =
    "Strings: 9; messages: 7; empty texts, which have no message: 1; texts holding U+0004, which a PO file "
    "cannot carry: 1.";
const std::string bytes_kind = "one byte per character, Windows-1252";
const std::string pairs_kind = "two bytes per character";

std::string message(const std::string& comment, const std::string& reference, const std::string& context,
                    const std::string& id, const std::string& str = "msgstr \"\"\n") {
  return "\n#. " + comment + "\n#: " + reference + "\nmsgctxt \"" + context + "\"\n" + id + str;
}

std::string game_messages(const std::vector<std::string>& str) {
  return message("codes, string 1, id 1: " + bytes_kind, "codes:1", "codes/1", "msgid \"Options\"\n",
                 str[0]) +
         message("codes, string 2, id 2: " + bytes_kind, "codes:2", "codes/2",
                 "msgid \"\"\n\"say \\\"hi\\\"\\\\\\r\\n\"\n\"\\tok\"\n", str[1]) +
         message("codes, string 5, id 5: " + bytes_kind, "codes:5", "codes/5",
                 "msgid \"caf\xC3\xA9 \xE2\x82\xAC\xC2\x81\"\n", str[2]) +
         message("MENU, string 1, id 1003: " + pairs_kind, "MENU:1003", "MENU/1003", "msgid \"Save\"\n",
                 str[3]) +
         message("MENU, string 2, id 1003: " + pairs_kind, "MENU:1003", "MENU/1003#2", "msgid \"Save as\"\n",
                 str[4]) +
         message("a%2Fb, string 1, id 7: " + pairs_kind, "a%2Fb:7", "a%2Fb/7", "msgid \"x\"\n", str[5]) +
         message("MENU#2, string 1, id 1: " + pairs_kind, "MENU#2:1", "MENU#2/1", "msgid \"Load\"\n", str[6]);
}

const std::vector<std::string> no_translations(7, "msgstr \"\"\n");

class po_cli : public cli_test::scratch_folder {
 public:
  po_cli() : scratch_folder(VESK_PO) {}

  void expect_console(const run_result& r, const std::string& banner, const std::vector<std::string>& lines,
                      int status) const {
    EXPECT_EQ(r.out, console_of(banner, lines)) << shown_console(r.out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, status);
  }
  void expect_po(const std::vector<std::string>& args, const std::vector<std::string>& lines,
                 int status) const {
    expect_console(run(args), po_banner, lines, status);
  }
  run_result pack(const std::vector<std::string>& args) const {
    cli_test::run_options opts;
    opts.cwd = root();
    const run_result r = cli_test::run_tool(VESK_PACK, args, opts);
    EXPECT_EQ(r.err, "");
    return r;
  }
  void expect_pack(const std::vector<std::string>& args, const std::vector<std::string>& lines,
                   int status) const {
    expect_console(pack(args), pack_banner, lines, status);
  }
};

const std::vector<std::string> template_lines = {"Messages: 7 (left out: 1 empty texts, 1 holding U+0004)",
                                                 "Template written successfully!"};

TEST_F(po_cli, template_of_a_game_file) {
  write_file("game.loc", game());
  expect_po({"game.loc"}, template_lines, 0);
  EXPECT_TRUE(same_bytes(
      read_file("game.loc.pot"),
      header("Translation template of game.loc, written by vesk_loc_po " + version + ".", game_counts) +
          game_messages(no_translations)));
  EXPECT_EQ(list(), (std::vector<std::string>{"game.loc", "game.loc.pot"}));
}

// The same file gives the same bytes, wherever it lies and however it is named on the
// command line, so that a template can be kept in version control.
TEST_F(po_cli, template_bytes_are_the_same_wherever_the_file_lies) {
  write_file("game.loc", game());
  make_dir("data/deep");
  write_file("data/deep/game.loc", game());
  expect_po({"game.loc"}, template_lines, 0);
  expect_po({at("data/deep/game.loc")}, template_lines, 0);
  EXPECT_EQ(read_file("data/deep/game.loc.pot"), read_file("game.loc.pot"));
  expect_po({"game.loc"}, template_lines, 0);
  EXPECT_EQ(read_file("data/deep/game.loc.pot"), read_file("game.loc.pot"));
#ifndef _WIN32
  // A drive prefix, as Windows reads "C:game.loc" (here, a file of that name): the same bytes.
  write_file("C:game.loc", game());
  expect_po({"C:game.loc"}, template_lines, 0);
  EXPECT_TRUE(same_bytes(read_file("C:game.loc.pot"), read_file("game.loc.pot")));
  make_dir("d");
  write_file("d/C:game.loc", game());
  write_file("d/french.loc", game());
  ASSERT_EQ(run({"C:game.loc", "d/french.loc"}).exit_status, 0);
  write_file("french.loc", game());
  ASSERT_EQ(run({"game.loc", "french.loc"}).exit_status, 0);
  EXPECT_TRUE(same_bytes(read_file("d/french.loc.po"), read_file("french.loc.po")));
#endif
}

// The other language's file: translations by key, whatever their positions; a string that
// only one of the two files holds is counted.
TEST_F(po_cli, a_file_paired_with_its_translation) {
  write_file("game.loc", game());
  write_file("french.loc",
             make_loc({{9, "Neuf"}, {5, "Caf\xE9"}, {1, "Param\xE8tres"}, {2, ""}},
                      {{"MENU", {{1003, "Enregistrer"}, {1004, "Nouveau"}, {1003, "Enregistrer sous"}}},
                       {"a/b", {{7, "a\x04"}}}}));
  expect_po(
      {"game.loc", "french.loc"},
      {"The translated file's string \"codes/9\" has no source: not written.",
       "The translated file's string \"MENU/1004\" has no source: not written.",
       "Messages: 7 (left out: 1 empty texts, 1 holding U+0004)",
       "Translated: 4 (marked fuzzy: 0); untranslated: 3; strings of the translated file without a source: 2",
       "PO file written successfully!"},
      0);
  EXPECT_TRUE(
      same_bytes(read_file("french.loc.po"),
                 header("Translation of game.loc from french.loc, written by vesk_loc_po " + version + ".",
                        game_counts) +
                     game_messages({"msgstr \"Param\xC3\xA8tres\"\n", "msgstr \"\"\n",
                                    "msgstr \"Caf\xC3\xA9\"\n", "msgstr \"Enregistrer\"\n",
                                    "msgstr \"Enregistrer sous\"\n", "msgstr \"\"\n", "msgstr \"\"\n"})));
}

struct failing_case {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> lines;
};

void PrintTo(const failing_case& c, std::ostream* os) { *os << c.name; }

class failing_po_run : public po_cli, public ::testing::WithParamInterface<failing_case> {};

// Beside game.loc: cut.loc, a LOC file cut short, and notes.txt.
TEST_P(failing_po_run, prints_its_line_and_changes_nothing) {
  write_file("game.loc", game());
  write_file("cut.loc", game().substr(0, 40));
  write_file("notes.txt", "notes");
  const std::map<std::string, std::string> before = snapshot();
  expect_po(GetParam().args, GetParam().lines, 1);
  EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    po_cli, failing_po_run,
    ::testing::Values(
        failing_case{"no_argument", {}, {"Usage: vesk_loc_po <loc_file> [<translated_loc_file>]"}},
        failing_case{"three_arguments", {"game.loc", "game.loc", "game.loc"}, {"Too many arguments!"}},
        failing_case{"missing_source", {"none.loc"}, {"Impossible to open input file!"}},
        failing_case{"missing_translation", {"game.loc", "none.loc"}, {"Impossible to open input file!"}},
        failing_case{"not_a_loc_file", {"notes.txt"}, {"Unkown file type!"}},
        failing_case{"source_cut_short", {"cut.loc", "game.loc"}, {"Unkown file type!"}},
        failing_case{
            "translation_cut_short", {"game.loc", "cut.loc"}, {"Unkown file type of the translated file!"}},
        failing_case{"translation_not_a_loc_file",
                     {"game.loc", "notes.txt"},
                     {"Unkown file type of the translated file!"}}),
    loc_test::case_name());

// ---- The packer given a PO file ---------------------------------------------------------

// The small game for the packer: codes (1,"Options") (2,"Quit"), MENU (1003,"Save").
std::string small_game() { return make_loc({{1, "Options"}, {2, "Quit"}}, {{"MENU", {{1003, "Save"}}}}); }

// A PO file's header, three lines and an empty one: its first message is on line 5.
const std::string po_header = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";

std::string po_message(const std::string& context, const std::string& id, const std::string& str,
                       const std::string& before = "") {
  return before + "msgctxt \"" + context + "\"\nmsgid \"" + id + "\"\nmsgstr \"" + str + "\"\n\n";
}

const std::string hint =
    "Not applied where the LOC file changed: update the PO file from a POT of this LOC file (msgmerge, or "
    "Poedit's \"Update from POT\") and translate what it marks!";
const std::string nothing_changed = "Strings changed: 0 (in place: 0, moved: 0); bytes added: 0";

std::string messages_line(int applied, int fuzzy, int untranslated, int changed, int unknown) {
  return "Messages applied: " + std::to_string(applied) + "; not applied: " + std::to_string(fuzzy) +
         " fuzzy, " + std::to_string(untranslated) + " untranslated, " + std::to_string(changed) +
         " with a changed source, " + std::to_string(unknown) + " with no such key";
}

struct pack_po_case {
  const char* name;
  std::string po;
  std::vector<std::string> lines;
  // For a success: the texts of the new file by their XML, each (from, to) of the small
  // game's extracted XML; none: the file comes back as it was.
  std::vector<std::pair<std::string, std::string>> edits;
  bool refused = false;
};

void PrintTo(const pack_po_case& c, std::ostream* os) { *os << c.name; }

class pack_po : public po_cli, public ::testing::WithParamInterface<pack_po_case> {};

// The new file is compared with what the packer makes of the same edits in the XML.
TEST_P(pack_po, applies_what_it_may_and_says_what_it_does_not) {
  const pack_po_case& c = GetParam();
  write_file("game.loc", small_game());
  write_file("fr.po", c.po);
  const std::map<std::string, std::string> before = snapshot();
  expect_pack({"game.loc", "fr.po"}, c.lines, c.refused ? 1 : 0);
  if (c.refused) {
    EXPECT_EQ(snapshot(), before);
    return;
  }
  std::string xml = xml_of(small_game());
  for (const auto& [from, to] : c.edits) xml.replace(xml.find(from), from.size(), to);
  const loc_test::packed expected = loc_test::pack(small_game(), xml);
  ASSERT_EQ(expected.result.outcome, outcome::success);
  EXPECT_TRUE(same_bytes(read_file("game.loc.new"), expected.bytes));
}

#ifndef _WIN32
// A file's name in another code page, or with a control byte, is shown with those bytes as
// %XX: the catalog stays UTF-8 with one line for each comment, and packs its own file.
TEST_F(po_cli, a_file_name_that_is_not_utf8_text_is_shown_with_escapes) {
  write_file("game.loc", game());
  expect_po({"game.loc"}, template_lines, 0);
  const std::string plain = read_file("game.loc.pot");
  const std::string untranslated = messages_line(0, 0, 7, 0, 0);
  const struct {
    std::string name, shown;
  } names[] = {{"caf\xE9.loc", "caf%E9.loc"},
               {"a\rb.loc", "a%0Db.loc"},
               {"a\nb.loc", "a%0Ab.loc"},
               {"\xC3\xA9t\xC3.loc", "\xC3\xA9t%C3.loc"}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.shown);
    write_file(n.name, game());
    expect_po({n.name}, template_lines, 0);
    std::string expected = plain;
    for (size_t at; (at = expected.find("game.loc")) != std::string::npos;) expected.replace(at, 8, n.shown);
    EXPECT_TRUE(same_bytes(read_file(n.name + ".pot"), expected));
    expect_pack({n.name, n.name + ".pot", "out.loc"},
                {untranslated, nothing_changed, "File packed successfully: nothing changed!"}, 0);
  }
  write_file("gar\xE7on.loc", game());
  ASSERT_EQ(run({"caf\xE9.loc", "gar\xE7on.loc"}).exit_status, 0);
  const std::string first = "# Translation of caf%E9.loc from gar%E7on.loc, written by";
  EXPECT_EQ(read_file("gar\xE7on.loc.po").substr(0, first.size()), first);
}
#endif

std::vector<pack_po_case> pack_po_cases() {
  const std::string eleven_unknown = [] {
    std::string po = po_header;
    for (int i = 0; i < 11; ++i) po += po_message("codes/" + std::to_string(100 + i), "x", "y");
    return po;
  }();
  std::vector<std::string> eleven_lines;
  for (int i = 0; i < 10; ++i)
    eleven_lines.push_back("Line " + std::to_string(5 + 4 * i) + ": no string has the key \"codes/" +
                           std::to_string(100 + i) + "\".");
  eleven_lines.insert(eleven_lines.end(), {hint, messages_line(0, 0, 0, 0, 11), nothing_changed,
                                           "File packed successfully: nothing changed!"});
  const std::string refused_one = "Refused: 1 problem in all, nothing written!";
  return {
      {"translated",
       po_header + po_message("codes/1", "Options", "Param\xC3\xA8tres") +
           po_message("MENU/1003", "Save", "Zapisz \xC5\x82"),
       {messages_line(2, 0, 0, 0, 0), "Strings changed: 2 (in place: 0, moved: 2); bytes added: 29",
        "File packed successfully!"},
       {{">Options<", ">Param&#xE8;tres<"}, {">Save<", ">Zapisz &#x142;<"}}},
      // Wrapped as msgcat wraps, with CR LF line ends, a byte-order mark and comments between.
      {"translated_in_another_layout",
       "\xEF\xBB\xBFmsgid \"\"\r\nmsgstr \"\"\r\n\"Content-Type: text/plain; charset=UTF-8\\n\"\r\n\r\n"
       "# a translator's note\r\n#. codes, string 2\r\nmsgctxt \"codes/2\"\r\nmsgid "
       "\"\"\r\n\"Qu\"\r\n\"it\"\r\nmsgstr \"\"\r\n\"Quit\"\r\n\"ter\"\r\n",
       {messages_line(1, 0, 0, 0, 0), "Strings changed: 1 (in place: 0, moved: 1); bytes added: 8",
        "File packed successfully!"},
       {{">Quit<", ">Quitter<"}}},
      {"a_translation_equal_to_its_source",
       po_header + po_message("codes/1", "Options", "Options"),
       {messages_line(1, 0, 0, 0, 0), nothing_changed, "File packed successfully: nothing changed!"},
       {}},
      {"fuzzy",
       po_header + po_message("codes/1", "Options", "Param", "#, fuzzy, c-format\n"),
       {messages_line(0, 1, 0, 0, 0), nothing_changed, "File packed successfully: nothing changed!"},
       {}},
      {"untranslated",
       po_header + po_message("codes/1", "Options", ""),
       {messages_line(0, 0, 1, 0, 0), nothing_changed, "File packed successfully: nothing changed!"},
       {}},
      {"source_changed",
       po_header + po_message("codes/2", "Quit", "Fin") + po_message("codes/1", "Opts", "Param"),
       {"Line 9: the text of \"codes/1\" is no longer this message's source: not applied.", hint,
        messages_line(1, 0, 0, 1, 0), "Strings changed: 1 (in place: 1, moved: 0); bytes added: 0",
        "File packed successfully!"},
       {{">Quit<", ">Fin<"}}},
      {"no_such_key",
       po_header + po_message("MENU/1003#2", "Save", "Zapisz"),
       {"Line 5: no string has the key \"MENU/1003#2\".", hint, messages_line(0, 0, 0, 0, 1), nothing_changed,
        "File packed successfully: nothing changed!"},
       {}},
      {"no_key_at_all",
       po_header + "msgid \"Options\"\nmsgstr \"Param\"\n",
       {"Line 5: no message has a key (msgctxt: the string's table/id, which vesk_loc_po writes with each "
        "message), so none can be applied; tool steps drop the keys (csv2po without -t, or po2xliff then "
        "xliff2po): make the PO file again from vesk_loc_po's template, or give csv2po the template with -t.",
        refused_one},
       {},
       true},
      {"eleven_unknown_keys", eleven_unknown, eleven_lines, {}},
      {"obsolete_ignored",
       po_header + "#~ msgctxt \"codes/1\"\n#~ msgid \"Options\"\n#~ msgstr \"Param\"\n",
       {messages_line(0, 0, 0, 0, 0), nothing_changed, "File packed successfully: nothing changed!"},
       {}},
      {"plural_forms",
       po_header + "msgctxt \"codes/1\"\nmsgid \"Options\"\nmsgid_plural \"Optionss\"\nmsgstr[0] "
                   "\"a\"\nmsgstr[1] \"b\"\n",
       {"Line 5: a message with plural forms (msgid_plural, msgstr[N]), which a LOC file does not have.",
        refused_one},
       {},
       true},
      {"two_messages_with_one_key",
       po_header + po_message("codes/1", "Options", "A") + po_message("codes/1", "Options", "B"),
       {"Line 9: a second message with the key \"codes/1\", first at line 5.", refused_one},
       {},
       true},
      {"no_windows_1252_byte",
       po_header + po_message("codes/1", "Options", "\xE4\xB8\xAD"),
       {"Line 5: the translation of \"codes/1\": the 1st character, U+4E2D, has no Windows-1252 byte, which "
        "a "
        "codes text needs.",
        refused_one},
       {},
       true},
      {"zero_low_byte",
       po_header + po_message("MENU/1003", "Save", "S\xC4\x80"),
       {"Line 5: the translation of \"MENU/1003\": the 2nd character, U+0100, cannot be stored in a "
        "sub-directory "
        "text: the low byte of its UTF-16 unit is zero, which ends the text.",
        refused_one},
       {},
       true},
      // The zero character ends every text; PO cannot hold it either, escaped or raw.
      {"zero_character",
       po_header + po_message("codes/2", "Quit", "a\\000"),
       {"Line 7: an escape that gives a zero byte, which PO does not allow.", refused_one},
       {},
       true},
      {"charset_not_utf8",
       "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n" +
           po_message("codes/1", "Options", "Param"),
       {"Line 1: the charset \"ISO-8859-1\" in the header: the file must be converted to UTF-8 (e.g. msgconv "
        "--to-code=UTF-8).",
        refused_one},
       {},
       true},
      {"not_po",
       "id,text\n1,Options\n",
       {"Line 1: a line that is not PO (no keyword, string or comment).", refused_one},
       {},
       true},
  };
}

INSTANTIATE_TEST_SUITE_P(po_cli, pack_po, ::testing::ValuesIn(pack_po_cases()), loc_test::case_name());

// A PO file given as the output, most likely a slip in the order of the paths, would be lost
// with its translation: it is refused and left as it is.
TEST_F(po_cli, a_po_file_as_the_output_is_refused) {
  write_file("game.loc", small_game());
  write_file("fr.po", po_header + po_message("codes/1", "Options", "Param"));
  write_file("old.po", "# the translation of last year\nmsgid \"\"\nmsgstr \"\"\n");
  const std::map<std::string, std::string> before = snapshot();
  expect_pack({"game.loc", "fr.po", "old.po"}, {"The output file given is a PO file!"}, 1);
  EXPECT_EQ(snapshot(), before);
}

// Pairing again would lose what a translator has since done in the PO file (translations,
// notes): the PO writer never replaces a PO file, not even through a link at its name, and
// says which file is in the way and how to go on. The template is only ever made, and a
// template made again replaces it.
const std::string po_exists =
    "french.loc.po exists already: rename or move it to pair again, or update it from a new template with "
    "msgmerge!";

TEST_F(po_cli, pairing_never_replaces_a_po_file) {
  write_file("game.loc", game());
  make_dir("fr");
  write_file("fr/french.loc", game());
  const std::string edited = "# a translator's note\nmsgid \"\"\nmsgstr \"\"\n";
  write_file("fr/french.loc.po", edited);
  std::map<std::string, std::string> before = snapshot();
  expect_po({"game.loc", "fr/french.loc"}, {po_exists}, 1);
  EXPECT_EQ(snapshot(), before);
#ifndef _WIN32
  fs::remove(path("fr/french.loc.po"));
  write_file("mine.po", edited);
  fs::create_symlink("../mine.po", path("fr/french.loc.po"));
  before = snapshot();
  expect_po({"game.loc", "fr/french.loc"}, {po_exists}, 1);
  EXPECT_EQ(snapshot(), before);
#endif
  // A folder of that name holds no translation to keep: it is an output that cannot be
  // written, as for every program.
  fs::remove(path("fr/french.loc.po"));
  make_dir("fr/french.loc.po");
  before = snapshot();
  expect_po({"game.loc", "fr/french.loc"}, {"Impossible to open output file!"}, 1);
  EXPECT_EQ(snapshot(), before);

  write_file("game.loc.pot", "an earlier template");
  expect_po({"game.loc"}, template_lines, 0);
  EXPECT_TRUE(same_bytes(
      read_file("game.loc.pot"),
      header("Translation template of game.loc, written by vesk_loc_po " + version + ".", game_counts) +
          game_messages(no_translations)));
}

// gettext refuses a confirmed translation whose line breaks at its start or end differ from
// its source's: such a translation is written for the translator to check, marked fuzzy.
TEST_F(po_cli, a_translation_whose_line_breaks_differ_is_marked_fuzzy) {
  write_file("game.loc", make_loc({{1, "Hello\n"}, {2, "Bye"}}));
  write_file("french.loc", make_loc({{1, "Bonjour"}, {2, "\nSalut"}}));
  expect_po(
      {"game.loc", "french.loc"},
      {"Messages: 2 (left out: 0 empty texts, 0 holding U+0004)",
       "Translated: 2 (marked fuzzy: 2); untranslated: 0; strings of the translated file without a source: 0",
       "PO file written successfully!"},
      0);
  const std::string check =
      "\n#. the translation does not begin or end with a line break where the source does: check it, then "
      "remove "
      "the fuzzy mark\n";
  const std::string po = read_file("french.loc.po");
  EXPECT_NE(
      po.find(check + "#: codes:1\n#, fuzzy\nmsgctxt \"codes/1\"\nmsgid \"Hello\\n\"\nmsgstr \"Bonjour\"\n"),
      std::string::npos)
      << po;
  EXPECT_NE(
      po.find(check +
              "#: codes:2\n#, fuzzy\nmsgctxt \"codes/2\"\nmsgid \"Bye\"\nmsgstr \"\"\n\"\\n\"\n\"Salut\"\n"),
      std::string::npos)
      << po;
#ifndef _WIN32
  if (fs::exists("/usr/bin/msgfmt")) {
    EXPECT_EQ(std::system(("msgfmt --check -o /dev/null '" + at("french.loc.po") + "'").c_str()), 0);
  }
#endif
  expect_pack({"game.loc", "french.loc.po"},
              {messages_line(0, 2, 0, 0, 0), nothing_changed, "File packed successfully: nothing changed!"},
              0);
}

// `loc` with the second byte of unit k of the two-byte text `text` set to `high` (make_loc
// writes a zero there), so that the unit is any character or none.
std::string with_unit(std::string loc, const std::string& text, size_t k, unsigned char high) {
  std::string wide;
  for (const char c : text) wide += std::string(1, c) + '\0';
  const size_t at = loc.find(wide);
  EXPECT_NE(at, std::string::npos) << text;
  loc[at + 2 * k + 1] = static_cast<char>(high);
  return loc;
}

// Texts that a PO file cannot carry exactly: a source text with a unit that makes no
// character (D83D alone) or holding a control picture (U+2407) has no message, counted apart;
// such a text in the translated file is not a translation, and says why. BEL, BS, VT and FF
// in a text are written as pictures and pack back as those bytes.
TEST_F(po_cli, texts_a_po_file_cannot_carry) {
  std::string english = make_loc({{1,
                                   "Strona\x0C"
                                   "jeden"},
                                  {2, "Bell\x07"}},
                                 {{"MENU", {{1, "Ship="}, {2, "Bell\x07"}, {3, "Ok\x0B"}, {4, "Plain"}}}});
  english = with_unit(with_unit(english, "Ship=", 4, 0xD8), "Bell\x07", 4, 0x24);
  write_file("english.loc", english);
  expect_po({"english.loc"},
            {"Messages: 4 (left out: 0 empty texts, 0 holding U+0004, 1 with UTF-16 units that make no "
             "character, 1 holding a control picture)",
             "Template written successfully!"},
            0);
  const std::string pot = read_file("english.loc.pot");
  EXPECT_NE(
      pot.find("# Strings: 6; messages: 4; empty texts, which have no message: 0; texts holding U+0004, "
               "which a PO file cannot carry: 0; texts with UTF-16 units that make no character, which a "
               "PO file cannot carry: 1; texts holding a control picture, which a PO file holds for a "
               "control byte: 1.\n"),
      std::string::npos)
      << pot;
  EXPECT_NE(pot.find("msgid \"Strona\xE2\x90\x8C"
                     "jeden\"\n"),
            std::string::npos);
  EXPECT_NE(pot.find("msgid \"Ok\xE2\x90\x8B\"\n"), std::string::npos);
  EXPECT_EQ(pot.find("Ship"), std::string::npos);
  EXPECT_EQ(pot.find("MENU/2"), std::string::npos);

  std::string polish = make_loc({{1,
                                  "Strona\x0C"
                                  "dwa"},
                                 {2, "Bell\x07"}},
                                {{"MENU", {{1, "Statek"}, {2, "Dzwonek"}, {3, "Ok="}, {4, "Plain\x0C"}}}});
  polish = with_unit(with_unit(polish, "Ok=", 2, 0xDE), "Plain\x0C", 5, 0x24);
  write_file("polish.loc", polish);
  expect_po(
      {"english.loc", "polish.loc"},
      {"Messages: 4 (left out: 0 empty texts, 0 holding U+0004, 1 with UTF-16 units that make no "
       "character, 1 holding a control picture)",
       "Translated: 1 (marked fuzzy: 0); untranslated: 2; strings of the translated file without a source: 0",
       "Same as the source, written untranslated: 1", "PO file written successfully!"},
      0);
  const std::string po = read_file("polish.loc.po");
  const std::string why = ", which a PO file cannot carry exactly: translate it here or in the XML\n";
  for (const std::string& m : std::vector<std::string>{
           "msgctxt \"codes/1\"\nmsgid \"Strona\xE2\x90\x8C"
           "jeden\"\nmsgstr \"Strona\xE2\x90\x8C"
           "dwa\"\n",
           "#. the translated file holds the source's own text\n#: codes:2\nmsgctxt \"codes/2\"\nmsgid "
           "\"Bell\xE2\x90\x87\"\nmsgstr \"\"\n",
           "#. the translated file's text has UTF-16 units that make no character" + why +
               "#: MENU:3\nmsgctxt \"MENU/3\"\nmsgid \"Ok\xE2\x90\x8B\"\nmsgstr \"\"\n",
           "#. the translated file's text holds a control picture (U+2407, U+2408, U+240B or U+240C)" + why +
               "#: MENU:4\nmsgctxt \"MENU/4\"\nmsgid \"Plain\"\nmsgstr \"\"\n"})
    EXPECT_NE(po.find(m), std::string::npos) << m << "\n" << po;
  ASSERT_EQ(pack({"english.loc", "polish.loc.po", "packed.loc"}).exit_status, 0);
  EXPECT_EQ(xml_of(read_file("packed.loc")),
            xml_of(with_unit(
                with_unit(make_loc({{1,
                                     "Strona\x0C"
                                     "dwa"},
                                    {2, "Bell\x07"}},
                                   {{"MENU", {{1, "Ship="}, {2, "Bell\x07"}, {3, "Ok\x0B"}, {4, "Plain"}}}}),
                          "Ship=", 4, 0xD8),
                "Bell\x07", 4, 0x24)));
}

// Keys that name one table each: a table named "A#2" is not the second table named "A", a
// space is %20, and a table named again under a name with bytes from 0x80 says so in
// UTF-8 (msgfmt --check takes the file).
TEST_F(po_cli, keys_escape_what_would_make_them_alike) {
  loc_test::loc_bytes b;
  b.raw(make_loc({{1, "c"}}, {{"A#2", {{1, "one"}}},
                              {"A", {{1, "two"}}},
                              {"A", {{1, "three"}}},
                              {"A B", {{1, "four"}}},
                              {"\xE9t\x80", {}}}));
  // The last directory entry (the directory starts at 28, 24 bytes an entry, its position
  // 16 bytes in) names the first sub-directory's table again.
  const std::string& bytes = b.str();
  int32_t first = 0;
  for (int i = 3; i >= 0; --i) first = first << 8 | static_cast<unsigned char>(bytes[44 + i]);
  b.patch_i32(44 + 24 * 4, first);
  write_file("keys.loc", b.str());
  ASSERT_EQ(run({"keys.loc"}).exit_status, 0);
  const std::string pot = read_file("keys.loc.pot");
  for (const char* m :
       {"#. A%232 (also named \xC3\xA9t\xE2\x82\xAC), string 1, id 1: two bytes per character\n"
        "#: A%232:1\nmsgctxt \"A%232/1\"\nmsgid \"one\"\n",
        "#: A:1\nmsgctxt \"A/1\"\nmsgid \"two\"\n", "#: A#2:1\nmsgctxt \"A#2/1\"\nmsgid \"three\"\n",
        "#: A%20B:1\nmsgctxt \"A%20B/1\"\nmsgid \"four\"\n"})
    EXPECT_NE(pot.find(m), std::string::npos) << m << "\n" << pot;
#ifndef _WIN32
  if (fs::exists("/usr/bin/msgfmt")) {
    EXPECT_EQ(std::system(("/usr/bin/msgfmt --check -o /dev/null '" + at("keys.loc.pot") + "'").c_str()), 0);
  }
#endif
}

// The template packed as it is gives the file back, and says so.
TEST_F(po_cli, the_untranslated_template_packs_to_the_file_itself) {
  write_file("game.loc", game());
  expect_po({"game.loc"}, template_lines, 0);
  expect_pack({"game.loc.pot", "game.loc"},
              {messages_line(0, 0, 7, 0, 0), nothing_changed, "File packed successfully: nothing changed!"},
              0);
  EXPECT_TRUE(same_bytes(read_file("game.loc.new"), game()));
}

// ---- With the tools that translators' editors and platforms are built on ---------------
#ifndef _WIN32

// Runs a shell command line in the scratch folder; its exit status.
int shell(const po_cli& t, const std::string& command) {
  return std::system(("cd '" + t.root() + "' && " + command).c_str()) == 0 ? 0 : 1;
}

bool have(const char* program) { return fs::exists(program); }

// strace's -E for the tool it runs: a sanitized build's leak check stops the program's
// threads through ptrace, which a traced program cannot, and would end the run with an
// error of its own.
std::string without_leak_check() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0";
}

// A PO file may also appear while the run reads and writes (an editor saving it, another
// run): the run still replaces nothing, and ends with the same line. strace holds back each
// of the run's calls that name or move a file (linkat, renameat2) for a second, and the PO
// file is written as soon as the run holds its temporary file, before the first of them.
TEST_F(po_cli, a_po_file_that_appears_during_the_run_is_not_replaced) {
  if (!have("/usr/bin/strace")) GTEST_SKIP() << "strace is missing (scripts/test.sh installs it)";
  write_file("game.loc", game());
  write_file("french.loc", game());
  const std::string edited = "# a translator's note\nmsgid \"\"\nmsgstr \"\"\n";
  cli_test::run_options opts;
  opts.cwd = root();
  cli_test::running_tool strace(
      "/usr/bin/strace",
      {"-f", "-qq", "-o", "/dev/null", "-E", without_leak_check(), "-e", "trace=linkat,renameat2", "-e",
       "inject=linkat,renameat2:delay_enter=1000000", VESK_PO, "game.loc", "french.loc"},
      opts);
  // The run, strace's child, holds its temporary file once a file of the scratch folder is
  // open in it for writing.
  const std::string folder = fs::canonical(root()).string() + "/";
  const auto holds_temp_file = [&] {
    std::error_code ec;
    const std::string task = "/proc/" + std::to_string(strace.id()) + "/task/" + std::to_string(strace.id());
    std::ifstream children(task + "/children");
    std::string pid;
    if (!(children >> pid)) return false;
    for (fs::directory_iterator it("/proc/" + pid + "/fd", ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code link_ec;
      const std::string file = fs::read_symlink(it->path(), link_ec).string();
      std::ifstream info("/proc/" + pid + "/fdinfo/" + it->path().filename().string());
      std::string field, flags;
      while (info >> field && field != "flags:") {
      }
      info >> flags;
      if (!link_ec && file.rfind(folder, 0) == 0 && !flags.empty() &&
          (std::stoul(flags, nullptr, 8) & O_ACCMODE) == O_WRONLY)
        return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!holds_temp_file() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  write_file("french.loc.po", edited);
  const run_result r = strace.wait();
  EXPECT_EQ(r.out, cli_test::console_of(po_banner, {po_exists})) << shown_console(r.out) << r.err;
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(read_file("french.loc.po"), edited);
  EXPECT_EQ(list(), (std::vector<std::string>{"french.loc", "french.loc.po", "game.loc"}));
}

// Each call that walks the paths, opens the files, or writes and names the PO file fails in
// turn (an I/O error injected by strace), in a pairing through a link that stands for the
// files' folder: the run ends with the line of a failed open, read or write and leaves the
// folder as it was, or, where the tool can do without the call, makes the clean run's PO
// file. The calls before the banner, the process's own start, are left alone.
TEST_F(po_cli, pairing_through_a_folder_link_ends_cleanly_when_any_call_fails) {
  if (!have("/usr/bin/strace")) GTEST_SKIP() << "strace is missing (scripts/test.sh installs it)";
  make_dir("real");
  write_file("real/game.loc", game());
  write_file("real/french.loc", game());
  fs::create_directory_symlink("real", path("lnk"));
  const std::vector<std::string> names = {"openat", "newfstatat", "readlinkat", "read",
                                          "linkat", "renameat2",  "fsync",      "close"};
  std::string set = "writev";
  for (const std::string& n : names) set += "," + n;
  // The run under strace, its log on standard error.
  const auto traced = [&](const std::vector<std::string>& inject) {
    std::vector<std::string> args = {"-qq", "-o",          "/dev/stderr", "-E", without_leak_check(),
                                     "-e",  "trace=" + set};
    args.insert(args.end(), inject.begin(), inject.end());
    args.insert(args.end(), {VESK_PO, "lnk/game.loc", "lnk/french.loc"});
    cli_test::run_options opts;
    opts.cwd = root();
    return cli_test::run_tool("/usr/bin/strace", args, opts);
  };
  const std::map<std::string, std::string> before = snapshot();
  const run_result clean = traced({});
  ASSERT_EQ(clean.exit_status, 0) << shown_console(clean.out) << clean.err;
  const std::map<std::string, std::string> clean_after = snapshot();
  // Each name's calls in the clean run, and how many of them came before the banner.
  std::map<std::string, int> calls, at_start;
  bool started = false;
  for (size_t at = 0, end; (end = clean.err.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = clean.err.substr(at, end - at);
    const std::string name = line.substr(0, line.find('('));
    started = started || line.rfind("writev(1,", 0) == 0;
    ++calls[name];
    if (!started) ++at_start[name];
  }
  // The three paths were walked through the link, and the file without a name or the named
  // one was given the PO file's name.
  ASSERT_EQ(calls["readlinkat"] - at_start["readlinkat"], 3) << clean.err;
  ASSERT_GE(calls["linkat"] + calls["renameat2"], 1) << clean.err;
  const std::vector<std::string> failures = {
      "Impossible to open input file!", "Impossible to open output file!", "Impossible to read input file!",
      "Impossible to write output file!"};
  for (const std::string& name : names) {
    for (int k = at_start[name] + 1; k <= calls[name]; ++k) {
      SCOPED_TRACE(name + " #" + std::to_string(k));
      std::error_code ec;
      fs::remove(path("real/french.loc.po"), ec);
      const run_result r = traced({"-e", "inject=" + name + ":error=EIO:when=" + std::to_string(k)});
      if (r.exit_status == 0) {
        EXPECT_EQ(r.out, clean.out) << shown_console(r.out);
        EXPECT_EQ(snapshot(), clean_after);
      } else {
        EXPECT_EQ(r.exit_status, 1);
        bool documented = false;
        for (const std::string& line : failures)
          documented = documented || r.out == console_of(po_banner, {line});
        EXPECT_TRUE(documented) << shown_console(r.out);
        EXPECT_EQ(snapshot(), before);
      }
    }
  }
}

// `pot` with every message translated as "FR " and its source, as a translator would.
std::string translated_all(const std::string& pot) {
  std::string out;
  std::string id;
  size_t at = 0;
  while (at < pot.size()) {
    const size_t end = pot.find('\n', at);
    const std::string line = pot.substr(at, end - at);
    at = end + 1;
    if (line.rfind("msgid \"", 0) == 0) id = line.substr(7, line.size() - 8);
    out += line == "msgstr \"\"" && !id.empty() ? "msgstr \"FR " + id + "\"" : line;
    out += "\n";
  }
  return out;
}

loc_string text(int32_t id, const std::string& t) { return {id, t}; }

// Version 1 of a game and its French translation; version 2 with strings inserted and
// removed, three sources changed and a table added (a text holding U+0004 and one holding a
// tab and a CR in both); version 2's template; msgmerge of the
// translation with it (its wrapped layout rewritten by msgcat); the packer.
TEST_F(po_cli, a_translation_survives_a_game_update_through_msgmerge) {
  if (!have("/usr/bin/msgmerge") || !have("/usr/bin/msgcat"))
    GTEST_SKIP() << "gettext is missing (scripts/test.sh installs it)";
  std::vector<loc_string> codes1, menu1, codes2, menu2, expected_codes, expected_menu;
  for (int i = 1; i <= 40; ++i) codes1.push_back(text(i, "English text number " + std::to_string(i)));
  // A text holding U+0004 has no message and stays as it is; a tab and a CR are carried.
  codes1.push_back(text(60, "Press\x04start"));
  codes1.push_back(text(61, "Tab\there, CR\rthere"));
  for (int i = 0; i < 20; ++i) menu1.push_back(text(1000 + i, "Menu item " + std::to_string(i)));
  for (int i = 100; i < 120; ++i) {
    codes2.push_back(text(i, "A new line of the patch, " + std::to_string(i * 7)));
    expected_codes.push_back(codes2.back());
  }
  for (const loc_string& s : codes1) {
    if (s.id <= 5) continue;  // removed by the patch
    const bool changed = s.id >= 10 && s.id <= 12;
    codes2.push_back(changed ? text(s.id, s.text + ", as the patch rewrote it") : s);
    expected_codes.push_back(changed || s.id == 60 ? codes2.back() : text(s.id, "FR " + s.text));
  }
  for (const loc_string& s : menu1) {
    menu2.push_back(s);
    expected_menu.push_back(text(s.id, "FR " + s.text));
  }
  const std::vector<loc_string> help = {text(1, "How to play"), text(2, "Credits")};
  write_file("v1.loc", make_loc(codes1, {{"MENU", menu1}}));
  write_file("v2.loc", make_loc(codes2, {{"MENU", menu2}, {"HELP", help}}));

  expect_po({"v1.loc"},
            {"Messages: 61 (left out: 0 empty texts, 1 holding U+0004)", "Template written successfully!"},
            0);
  write_file("fr.po", translated_all(read_file("v1.loc.pot")));
  ASSERT_EQ(shell(*this, "msgfmt --check -o /dev/null fr.po"), 0);
  expect_po({"v2.loc"},
            {"Messages: 78 (left out: 0 empty texts, 1 holding U+0004)", "Template written successfully!"},
            0);
  ASSERT_EQ(shell(*this,
                  "msgmerge --quiet -o merged.po fr.po v2.loc.pot 2>/dev/null && "
                  "msgcat --width=30 -o wrapped.po merged.po 2>/dev/null"),
            0);

  const run_result r = pack({"v2.loc", "wrapped.po"});
  ASSERT_EQ(r.exit_status, 0) << shown_console(r.out);
  // The 53 unchanged sources are applied; the three changed ones come back fuzzy, the 22
  // new strings untranslated or fuzzy (msgmerge guesses from similar sources); the five
  // removed ones are obsolete and ignored.
  const std::string out = r.out;
  EXPECT_NE(out.find("Messages applied: 53; not applied: "), std::string::npos) << shown_console(out);
  EXPECT_NE(out.find(" with a changed source, 0 with no such key\r\n"), std::string::npos)
      << shown_console(out);
  const size_t fuzzy_at = out.find("not applied: ") + 13;
  const int fuzzy = std::stoi(out.substr(fuzzy_at));
  const int not_translated = std::stoi(out.substr(out.find("fuzzy, ", fuzzy_at) + 7));
  EXPECT_GE(fuzzy, 3);
  EXPECT_EQ(fuzzy + not_translated, 25);
  EXPECT_EQ(xml_of(read_file("v2.loc.new")),
            xml_of(make_loc(expected_codes, {{"MENU", expected_menu}, {"HELP", help}})));
}

// BEL, BS, VT and FF in codes and two-byte texts, through the chains a translation takes:
// paired, merged with a new template by msgmerge (which writes those bytes as \a \b \v \f
// where they are raw), then saved by polib, or saved by the Translate Toolkit and rewritten
// by msgcat, then packed: the packed file holds exactly the translated file's texts. A PO
// file as 1.5.0 wrote it (the raw bytes) packs to the same file.
TEST_F(po_cli, control_bytes_survive_msgmerge_polib_and_the_toolkit) {
  if (!have("/usr/bin/msgmerge") || !have("/usr/bin/msgcat") || !have("/usr/bin/python3"))
    GTEST_SKIP() << "gettext or python3 is missing (scripts/test.sh installs them)";
  write_file("english.loc", make_loc({{1,
                                       "Strona\x0C"
                                       "jeden"},
                                      {2, "Ring\x07 now"},
                                      {3, "Back\x08space\x0Bvt"}},
                                     {{"MENU",
                                       {{1,
                                         "Page\x0C"
                                         "one"},
                                        {2, "Bell\x07"},
                                        {3, "\x0B\x08"}}}}));
  write_file("polish.loc", make_loc({{1,
                                      "Strona\x0C"
                                      "dwa"},
                                     {2, "Dzwo\x07nek"},
                                     {3, "Wstecz\x08\x0B"}},
                                    {{"MENU",
                                      {{1,
                                        "Strona\x0C"
                                        "dwa"},
                                       {2, "Dzwonek\x07"},
                                       {3, "\x08\x0B"}}}}));
  ASSERT_EQ(run({"english.loc"}).exit_status, 0);
  ASSERT_EQ(run({"english.loc", "polish.loc"}).exit_status, 0);
  write_file("save.py",
             "import sys\n"
             "if sys.argv[1] == 'polib':\n"
             "    import polib\n"
             "    polib.pofile(sys.argv[2]).save(sys.argv[3])\n"
             "else:\n"
             "    from translate.storage import po\n"
             "    with open(sys.argv[2], 'rb') as f: store = po.pofile(f)\n"
             "    with open(sys.argv[3], 'wb') as f: f.write(bytes(store))\n");
  ASSERT_EQ(shell(*this,
                  "msgmerge --quiet -o merged.po polish.loc.po english.loc.pot 2>/dev/null && "
                  "/usr/bin/python3 save.py polib merged.po polib.po && "
                  "/usr/bin/python3 save.py toolkit merged.po toolkit.po && "
                  "msgcat -o toolkit_msgcat.po toolkit.po 2>/dev/null"),
            0);
  // As 1.5.0 wrote it: each picture as its byte.
  std::string raw = read_file("polish.loc.po");
  for (const char c : {'\x07', '\x08', '\x0B', '\x0C'}) {
    const std::string picture = std::string("\xE2\x90") + static_cast<char>(0x80 + c);
    for (size_t at; (at = raw.find(picture)) != std::string::npos;) raw.replace(at, 3, 1, c);
  }
  write_file("raw.po", raw);
  // The template of the translated file, as a file of that name, is the oracle: it shows
  // every byte of every text.
  make_dir("want");
  write_file("want/polish.loc", read_file("polish.loc"));
  ASSERT_EQ(run({at("want/polish.loc")}).exit_status, 0);
  for (const char* po :
       {"polish.loc.po", "merged.po", "polib.po", "toolkit.po", "toolkit_msgcat.po", "raw.po"}) {
    SCOPED_TRACE(po);
    const run_result r = pack({"english.loc", po, "packed.loc"});
    ASSERT_EQ(r.exit_status, 0) << shown_console(r.out);
    EXPECT_NE(r.out.find("Messages applied: 6; "), std::string::npos) << shown_console(r.out);
    make_dir("got");
    write_file("got/polish.loc", read_file("packed.loc"));
    ASSERT_EQ(run({at("got/polish.loc")}).exit_status, 0);
    EXPECT_TRUE(same_bytes(read_file("got/polish.loc.pot"), read_file("want/polish.loc.pot")));
  }
}

// A translation made in the extractor's XML moves to PO in one step: the PO file of the
// original paired with the packed file packs to the same file as the XML did.
TEST_F(po_cli, an_xml_translation_moves_to_po) {
  const std::string loc =
      make_loc({{1, "Options"}, {2, "Quit"}, {3, "Keep"}}, {{"MENU", {{1003, "Save"}, {1004, "Load"}}}});
  write_file("english.loc", loc);
  std::string xml = xml_of(loc);
  for (const auto& [from, to] :
       std::vector<std::pair<std::string, std::string>>{{">Options<", ">Param&#232;tres<"},
                                                        {">Quit<", ">Q<"},
                                                        {">Load<", ">Charger une partie &#x20AC;<"}})
    xml.replace(xml.find(from), from.size(), to);
  write_file("english_loc.xml", xml);
  ASSERT_EQ(pack({"english.loc", "english_loc.xml", "from_xml.loc"}).exit_status, 0);
  expect_po(
      {"english.loc", "from_xml.loc"},
      {"Messages: 5 (left out: 0 empty texts, 0 holding U+0004)",
       "Translated: 3 (marked fuzzy: 0); untranslated: 0; strings of the translated file without a source: 0",
       "Same as the source, written untranslated: 2", "PO file written successfully!"},
      0);
  // The strings never translated in the XML come as not yet translated, and say why.
  const std::string po = read_file("from_xml.loc.po");
  for (const char* kept : {"Keep", "Save"})
    EXPECT_NE(po.find("#. the translated file holds the source's own text\n#: " +
                      std::string(kept[0] == 'K' ? "codes:3\nmsgctxt \"codes/3\""
                                                 : "MENU:1003\nmsgctxt \"MENU/1003\"") +
                      "\nmsgid \"" + kept + "\"\nmsgstr \"\"\n"),
              std::string::npos)
        << kept << "\n"
        << po;
  expect_pack({"english.loc", "from_xml.loc.po", "from_po.loc"},
              {"Messages applied: 3; not applied: 0 fuzzy, 2 untranslated, 0 with a changed source, 0 with "
               "no such key",
               "Strings changed: 3 (in place: 1, moved: 2); bytes added: 54", "File packed successfully!"},
              0);
  EXPECT_TRUE(same_bytes(read_file("from_po.loc"), read_file("from_xml.loc")));
  // Those messages translated as their own source pack to the same bytes.
  std::string as_source = po;
  for (const char* kept : {"Keep", "Save"}) {
    const std::string empty = "msgid \"" + std::string(kept) + "\"\nmsgstr \"\"";
    as_source.replace(as_source.find(empty), empty.size(),
                      "msgid \"" + std::string(kept) + "\"\nmsgstr \"" + kept + "\"");
  }
  write_file("as_source.po", as_source);
  ASSERT_EQ(pack({"english.loc", "as_source.po", "as_source.loc"}).exit_status, 0);
  EXPECT_TRUE(same_bytes(read_file("as_source.loc"), read_file("from_xml.loc")));
}

// The templates and PO files of random LOC files (control bytes, CRs, bytes above 0x7F,
// two-byte texts with any second byte and lone surrogates) as gettext, polib and the
// Translate Toolkit read them: msgfmt --check takes them, and each tool reads the same
// contexts, sources and translations as the packer does, listed as hex by a script.
const char* const python_list =
    "import sys\n"
    "def hx(s): return (s or '').encode('utf-8').hex()\n"
    "if sys.argv[1] == 'polib':\n"
    "    import polib\n"
    "    po = polib.pofile(sys.argv[2], wrapwidth=0)\n"
    "    rows = [(e.msgctxt, e.msgid, e.msgstr) for e in po if not e.obsolete and e.msgid]\n"
    "else:\n"
    "    from translate.storage import po\n"
    "    with open(sys.argv[2], 'rb') as f: store = po.pofile(f)\n"
    "    rows = [(u.getcontext(), u.source, u.target) for u in store.units if not u.isheader() and not "
    "u.isobsolete()]\n"
    "for c, i, s in rows: print(hx(c), hx(i), hx(s))\n";

TEST_F(po_cli, files_it_writes_read_alike_through_gettext_polib_and_the_translate_toolkit) {
  if (!have("/usr/bin/msgfmt") || !have("/usr/bin/python3"))
    GTEST_SKIP() << "gettext or python3 is missing (scripts/test.sh installs them)";
  write_file("list.py", python_list);
  for (const uint32_t seed : {3u, 17u, 42u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const loc_test::random_file f = loc_test::make_random_loc(seed);
    const loc_test::random_file g = loc_test::make_random_loc(seed + 1);
    write_file("a.loc", f.bytes);
    write_file("b.loc", g.bytes);
    fs::remove(path("b.loc.po"));  // pairing never replaces a PO file
    ASSERT_EQ(run({"a.loc"}).exit_status, 0);
    ASSERT_EQ(run({"a.loc", "b.loc"}).exit_status, 0);
    for (const char* file : {"a.loc.pot", "b.loc.po"}) {
      SCOPED_TRACE(file);
      EXPECT_EQ(shell(*this, std::string("msgfmt --check -o /dev/null ") + file + " 2>msgfmt.err"), 0)
          << read_file("msgfmt.err");
      EXPECT_EQ(shell(*this, std::string("msgcat --no-wrap -o cat.po ") + file), 0);
      std::string ours;
      {
        const std::string text = read_file(file);
        std::unique_ptr<char[]> bytes(new char[text.size() + 1]);
        std::memcpy(bytes.get(), text.data(), text.size());
        po::catalog c;
        report::problem_list problems;
        ASSERT_EQ(po::read_po(bytes.get(), text.size(), c, problems), po::read_status::ok);
        const auto hx = [](std::string_view s) {
          static const char digits[] = "0123456789abcdef";
          std::string h;
          for (const char b : s) h += digits[static_cast<unsigned char>(b) >> 4], h += digits[b & 15];
          return h;
        };
        for (const po::entry& e : c.entries)
          ours += hx(e.context()) + " " + hx(e.id()) + " " + hx(e.str()) + "\n";
      }
      for (const char* lib : {"polib", "toolkit"}) {
        for (const char* read : {file, "cat.po"}) {
          SCOPED_TRACE(std::string(lib) + " reading " + std::string(read));
          ASSERT_EQ(shell(*this, std::string("/usr/bin/python3 list.py ") + lib + " " + read +
                                     " >list.txt 2>list.err"),
                    0)
              << read_file("list.err");
          EXPECT_EQ(read_file("list.txt"), ours);
        }
      }
    }
  }
}
#endif

}  // namespace
