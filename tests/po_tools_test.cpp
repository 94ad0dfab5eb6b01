// The PO writer's output read by tools that no one here wrote, as translators' machines
// read it: gettext's msgfmt (its checks, and the MO file it compiles), msgcat (its own
// layout, wrapped and not), python3-polib and the Translate Toolkit. Each is given one
// catalog of the texts a LOC file may hold and of the layouts at the edges of PO's rules,
// and each must read back exactly the contexts, sources and translations written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "memory_io.h"
#include "po/po_writer.h"
#include "run_tool.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using cli_test::run_result;

const std::string python = "/usr/bin/python3";
const std::string msgfmt = "/usr/bin/msgfmt";
const std::string msgcat = "/usr/bin/msgcat";

struct text {
  std::string context, id, str;
};

// A text as every reader reads it back: BEL, BS, VT and FF are written as their control
// pictures U+2407, U+2408, U+240B and U+240C, which are plain characters to all of them.
std::string as_read(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (c == '\a' || c == '\b' || c == '\v' || c == '\f')
      out += std::string("\xE2\x90") + static_cast<char>(0x80 + c);
    else
      out += c;
  }
  return out;
}

// Every text the catalog holds, each with a context of its own so that no two messages are
// the same to gettext. A translation keeps its source's leading and trailing LF, as msgfmt
// demands of every translated message.
std::vector<text> tricky_texts() {
  std::vector<text> texts;
  const auto add = [&texts](std::string id, std::string str = "", std::string context_tail = "") {
    texts.push_back({"T/" + std::to_string(texts.size() + 1) + context_tail, std::move(id), std::move(str)});
  };
  for (int c = 0x01; c <= 0x1F; ++c) {
    if (c == 0x04) continue;  // gettext's separator of context and source, never in a text
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", c);
    const std::string byte(1, static_cast<char>(c));
    add("byte " + std::string(hex) + ": a" + byte + "b", "B" + byte + "b", byte);
    add(byte + " alone at the start");
    add("at the end " + byte);
  }
  add("delete \x7F", "\x7F", "\x7F");
  add("\r");
  add("lone\rcr", "cr\r");
  add("one\r\ntwo", "eins\r\nzwei", "\r\n");
  add("ends in cr lf\r\n", "endet\r\n");
  add("\r\n\r\n");
  add("\n");
  add("\n\n");
  add("\nleading lf", "\nf\xC3\xBChrend");
  add("trailing lf\n", "endend\n");
  add("\n\nboth\n\n", "\n\nbeide\n\n");
  add("a\n# not a comment\nmsgid \"not a keyword\"\n\"not a string\"");
  add("\\", "\\\\", "\\");
  add("\\n is not a line break", "\\r\\t\\\"");
  add("\"quoted\" and \\\"escaped\\\"", "\"", "\"");
  add("ends in a backslash\\");
  add(" ", "  ");
  add(" leading and trailing spaces ");
  std::string long_text;
  for (int k = 0; long_text.size() < 10000; ++k)
    long_text += "word" + std::to_string(k % 97) + (k % 11 ? " " : "\t");
  long_text.resize(10000);
  add(long_text, long_text);
  add(std::string(10000, 'x'));
  add("\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80", "\xD0\xB4\xD0\xB0", "\xC3\xA9");
  add("next line \xC2\x85 here", "\xC2\x85");
  add("line separator \xE2\x80\xA8 and paragraph separator \xE2\x80\xA9", "\xE2\x80\xA8");
  add("replacement \xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD");
  add("\xEF\xBB\xBF"
      "byte order mark first");

  return texts;
}

// The hex of a string's bytes, "-" for none.
std::string hex(const std::string& s) {
  if (s.empty()) return "-";
  std::string out;
  char pair[3];
  for (unsigned char c : s) {
    std::snprintf(pair, sizeof pair, "%02x", c);
    out += pair;
  }
  return out;
}

class po_tools : public cli_test::scratch_folder {
 public:
  po_tools() : scratch_folder(python) {}

  void SetUp() override {
    scratch_folder::SetUp();
    loc_test::string_sink sink;
    po::writer w(sink);
    w.write_header({{"A catalog of the texts at PO's edges", ""},
                    {{"Project-Id-Version", "english.loc"},
                     {"Report-Msgid-Bugs-To", ""},
                     {"POT-Creation-Date", "2026-01-01 00:00+0000"},
                     {"PO-Revision-Date", "2026-01-01 00:00+0000"},
                     {"Last-Translator", "Tester <tester@example.org>"},
                     {"Language-Team", "German <de@example.org>"},
                     {"Language", "de"},
                     {"MIME-Version", "1.0"},
                     {"Content-Type", "text/plain; charset=UTF-8"},
                     {"Content-Transfer-Encoding", "8bit"},
                     {"Plural-Forms", "nplurals=2; plural=(n != 1);"}}});
    std::string expected;
    int n = 0;
    for (const text& t : tricky_texts()) {
      const std::string reference = "CODES:" + std::to_string(++n);
      w.write_message({n % 2 ? "a comment\nof two lines\n" : "", reference, t.context, t.id, t.str});
      expected += hex(as_read(t.context)) + " " + hex(as_read(t.id)) + " " + hex(as_read(t.str)) + "\n";
    }
    ASSERT_TRUE(w.finish());
    written = sink.text;
    write_file("catalog.po", written);
    write_file("expected.txt", expected);

    // Texts with lines that begin "_:", which the Toolkit reads as an old context note at the
    // start of a msgid's line (msgcat joins the writer's split lines again, so they are kept
    // apart from the catalog above).
    const text notes[] = {{"N/1", "_: looks like a note", "_: sieht aus wie eine Notiz"},
                          {"_:/2", "first line\n_:second\n_:", "erste\n_:zweite\n_:"},
                          {"N/3", "_:", ""},
                          {"N/4", "_", "_:"},
                          {"N/5", "a _: b\n_", "_\n_:"}};
    loc_test::string_sink notes_sink;
    po::writer notes_writer(notes_sink);
    notes_writer.write_header({{}, {{"Content-Type", "text/plain; charset=UTF-8"}}});
    std::string notes_expected;
    for (const text& t : notes) {
      notes_writer.write_message({"", "", t.context, t.id, t.str});
      notes_expected += hex(t.context) + " " + hex(t.id) + " " + hex(t.str) + "\n";
    }
    ASSERT_TRUE(notes_writer.finish());
    write_file("notes.po", notes_sink.text);
    write_file("notes_expected.txt", notes_expected);
  }

  static run_result run_in(const std::string& folder, const std::string& program,
                           const std::vector<std::string>& args) {
    cli_test::run_options opts;
    opts.cwd = folder;
    return cli_test::run_tool(program, args, opts);
  }

  // `reader` (polib, polib_mo, toolkit) reads `file` back as the catalog was written.
  void expect_read_back(const std::string& reader, const std::string& file,
                        const std::string& expected = "expected.txt") const {
    SCOPED_TRACE(reader + " reading " + file);
    const std::vector<std::string> args = {VESK_PO_READ_BACK, reader, file, expected};
    const run_result r = run_in(root(), python, args);
    if (r.exit_status == 3) {
      std::printf("skipped: %s lacks its library (scripts/deps.sh installs it): %s", reader.c_str(),
                  r.out.c_str());
      return;
    }
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
  }

  // msgcat run on the catalog with `options`, into `output`. Its only complaints are the
  // warnings that a message holds CR, which a LOC file's texts may (BEL, BS, VT and FF, of
  // which it would warn too, are written as pictures).
  void expect_msgcat(const std::vector<std::string>& options, const std::string& output) const {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", output, "catalog.po"});
    const run_result r = run_in(root(), msgcat, args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    size_t start = 0;
    for (size_t end; (end = r.err.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = r.err.substr(start, end - start);
      bool known = false;
      known |=
          line.find(": warning: internationalized messages should not contain the '\\r' escape sequence") !=
          std::string::npos;
      EXPECT_TRUE(known) << line;
    }
    EXPECT_EQ(start, r.err.size()) << r.err;
  }

  std::string written;
};

#define SKIP_WITHOUT(program) \
  if (!fs::exists(program)) GTEST_SKIP() << program << " is missing (scripts/deps.sh installs it)"

// msgfmt's checks of the header and of each message pass, and the MO file it compiles holds
// the texts written.
TEST_F(po_tools, msgfmt_accepts_and_compiles_the_texts_written) {
  SKIP_WITHOUT(msgfmt);
  const run_result check = run_in(root(), msgfmt, {"--check", "-o", "/dev/null", "catalog.po"});
  EXPECT_EQ(check.exit_status, 0) << check.err;
  EXPECT_EQ(check.err, "");
  const run_result compiled = run_in(root(), msgfmt, {"-o", "catalog.mo", "catalog.po"});
  ASSERT_EQ(compiled.exit_status, 0) << compiled.err;
  SKIP_WITHOUT(python);
  expect_read_back("polib_mo", "catalog.mo");
}

TEST_F(po_tools, polib_and_the_toolkit_read_the_texts_written) {
  SKIP_WITHOUT(python);
  expect_read_back("polib", "catalog.po");
  expect_read_back("toolkit", "catalog.po");
}

// A line of a msgid that begins "_:" is an old context note to the Toolkit, which then reads
// another source and context: the writer splits such a line after its "_", and every
// reader joins the pieces again.
TEST_F(po_tools, no_line_reads_as_a_context_note) {
  SKIP_WITHOUT(python);
  expect_read_back("toolkit", "notes.po", "notes_expected.txt");
  expect_read_back("polib", "notes.po", "notes_expected.txt");
  SKIP_WITHOUT(msgfmt);
  const run_result compiled = run_in(root(), msgfmt, {"--check", "-o", "notes.mo", "notes.po"});
  ASSERT_EQ(compiled.exit_status, 0) << compiled.err;
  expect_read_back("polib_mo", "notes.mo", "notes_expected.txt");
}

// msgcat without wrapping writes the catalog as it was written: the layout is gettext's
// own, and no byte is one that gettext rewrites as an escape. Wrapped at its default width
// and at 20 columns (the layouts of a file that a translator's tool has rewritten), msgfmt
// compiles the texts written from it, and both libraries read them.
TEST_F(po_tools, msgcat_keeps_the_layout_and_its_wrapped_layouts_read_alike) {
  SKIP_WITHOUT(msgcat);
  expect_msgcat({"--no-wrap"}, "unwrapped.po");
  EXPECT_TRUE(cli_test::same_bytes(read_file("unwrapped.po"), written));
  expect_msgcat({}, "default.po");
  expect_msgcat({"--width=20"}, "narrow.po");
  EXPECT_NE(read_file("narrow.po"), read_file("default.po"));
  SKIP_WITHOUT(python);
  for (const std::string file : {"default.po", "narrow.po"}) {
    const std::string mo = file + ".mo";
    const run_result compiled = run_in(root(), msgfmt, {"-o", mo, file});
    ASSERT_EQ(compiled.exit_status, 0) << compiled.err;
    expect_read_back("polib_mo", mo);
    expect_read_back("polib", file);
    expect_read_back("toolkit", file);
  }
}

}  // namespace
