// The documents checked against the code: every console line the tool can print is in
// both READMEs, and docs/FORMAT.md shows the sample file's bytes and the XML the tool makes
// of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "memory_io.h"
#include "programs/pack/pack_console.h"
#include "programs/po/po_console.h"

namespace {

namespace fs = std::filesystem;

const fs::path source_dir = VESK_SOURCE_DIR;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a checkout with CR LF line ends
    lines.push_back(line);
  }
  return lines;
}

// A C++ string literal's characters, of the few escapes a console line could hold.
std::string unescape(const std::string& literal) {
  std::string s;
  for (size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\\' && i + 1 < literal.size()) ++i;
    s += literal[i];
  }
  return s;
}

// What the programs can print: the text of every console_line("...") call in their sources,
// and every line that their console code gives an outcome (the entry points, the outcome
// list and the console files of src/programs). The lines that carry figures are checked apart.
std::set<std::string> console_lines() {
  const std::regex call(R"re(console_line\(\s*"((?:[^"\\]|\\.)*)"\s*\))re");
  // A program's own lines: returned, its banner and its usage.
  const std::regex message(
      R"re((?:return\s+|print_banner\(\s*|arguments_fit\([^;"]*)"((?:[^"\\]|\\.)*)"\s*[;:)])re");
  std::set<std::string> lines;
  for (const auto& entry : fs::recursive_directory_iterator(source_dir / "src")) {
    const fs::path& path = entry.path();
    if (path.extension() != ".cpp" && path.extension() != ".h") continue;
    const std::string code = read_file(path);
    for (std::sregex_iterator m(code.begin(), code.end(), call), end; m != end; ++m)
      lines.insert(unescape((*m)[1]));
    const std::string name = path.filename().string();
    if (path.parent_path().string().find("programs") != std::string::npos &&
        (name == "main.cpp" || name == "outcome.cpp" || name.find("console") != std::string::npos))
      for (std::sregex_iterator m(code.begin(), code.end(), message), end; m != end; ++m)
        lines.insert(unescape((*m)[1]));
  }
  lines.erase("");
  return lines;
}

const fs::path windows_readme_path = "docs/windows-readme.txt";

// A line without the spaces around it.
std::string trimmed(std::string line) {
  line.erase(0, line.find_first_not_of(" \t"));
  line.erase(line.find_last_not_of(" \t") + 1);
  return line;
}

// How far a line is indented.
size_t indent_of(const std::string& line) { return line.find_first_not_of(' '); }

// The lines of the Windows README, each without the spaces around it. A console line too
// long for an 80-column window is broken there at spaces, each later part on a line of its
// own indented two spaces deeper than the first part; such a line counts whole too, its
// parts joined by one space.
std::set<std::string> windows_readme_lines() {
  const std::vector<std::string> all = lines_of(read_file(source_dir / windows_readme_path));
  std::set<std::string> lines;
  for (size_t i = 0; i < all.size(); ++i) {
    std::string line = trimmed(all[i]);
    lines.insert(line);
    if (line.empty()) continue;
    for (size_t j = i + 1;
         j < all.size() && !trimmed(all[j]).empty() && indent_of(all[j]) == indent_of(all[i]) + 2; ++j) {
      line += ' ' + trimmed(all[j]);
      lines.insert(line);
    }
  }
  return lines;
}

// The Windows README is read in Notepad or a console window: plain ASCII, every line short
// enough for a window 80 columns wide (79 characters, so that no line wraps).
TEST(docs, windows_readme_is_ascii_in_80_columns) {
  const std::vector<std::string> all = lines_of(read_file(source_dir / windows_readme_path));
  ASSERT_FALSE(all.empty());
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string& line = all[i];
    EXPECT_LE(line.size(), 79u) << "line " << i + 1 << " is too long (break a console line at a space "
                                << "and indent the rest two spaces deeper): " << line;
    for (const char c : line)
      EXPECT_TRUE(c >= 0x20 && c < 0x7F)
          << "line " << i + 1 << " holds the byte " << static_cast<int>(static_cast<unsigned char>(c))
          << ", not a printable ASCII character: " << line;
  }
}

// A console line that carries figures, documented with a capital letter for each figure
// (or a word, as "problem"): the form, the figures to put in, and what the program printed.
struct figure_line {
  std::string form;
  std::vector<std::pair<std::string, std::string>> figures;
  std::string printed;
};

// Each form, with its figures put in, is what was printed; README.md quotes it as code, and
// the Windows README has it on a line of its own.
void expect_documented(const std::vector<figure_line>& lines) {
  const std::string readme = read_file(source_dir / "README.md");
  const std::set<std::string> windows_lines = windows_readme_lines();
  for (const figure_line& line : lines) {
    std::string filled = line.form;
    for (const auto& [letter, value] : line.figures) {
      const std::regex word("\\b" + letter + "\\b");
      filled = std::regex_replace(filled, word, value, std::regex_constants::format_first_only);
    }
    EXPECT_EQ(filled, line.printed);
    EXPECT_NE(readme.find("`" + line.form + "`"), std::string::npos)
        << "README.md lacks `" << line.form << "`";
    EXPECT_EQ(windows_lines.count(line.form), 1u)
        << "docs/windows-readme.txt lacks a line \"" << line.form << "\"";
  }
}

TEST(docs, every_console_line_is_in_both_readmes) {
  const std::set<std::string> lines = console_lines();
  // The gathering itself works: it finds the banner and the outcomes' lines.
  for (const char* known : {"Vesk LOC files extractor", "--------------------------", "Too many arguments!",
                            "File extracted successefully!", "Not enough memory!"})
    ASSERT_EQ(lines.count(known), 1u) << "\"" << known << "\" not found in the sources";

  // README.md quotes each line as code; the Windows README has each on a line of its own.
  const std::string readme = read_file(source_dir / "README.md");
  const std::set<std::string> windows_lines = windows_readme_lines();
  for (const std::string& line : lines) {
    EXPECT_NE(readme.find("`" + line + "`"), std::string::npos) << "README.md lacks `" << line << "`";
    EXPECT_EQ(windows_lines.count(line), 1u) << "docs/windows-readme.txt lacks a line \"" << line << "\"";
  }
}

// The packer's lines that carry figures are documented with a capital letter for each
// figure; the forms, with figures put in, must be what the packer prints.
TEST(docs, packer_lines_with_figures_are_in_both_readmes) {
  pack_result done;
  done.figures = {4, 3, 1, 12};
  pack_result refused;
  refused.outcome = outcome::refused;
  for (int i = 0; i < 12; ++i) refused.problems.add({7, "a problem"});
  pack_result one_problem;
  one_problem.outcome = outcome::refused;
  one_problem.problems.add({7, "a problem"});
  const std::vector<figure_line> lines = {
      {"Strings changed: C (in place: P, moved: M); bytes added: B",
       {{"C", "4"}, {"P", "3"}, {"M", "1"}, {"B", "12"}},
       pack_lines(done).front()},
      {"Line N: problem.", {{"N", "7"}, {"problem", "a problem"}}, pack_lines(one_problem).front()},
      {"Refused: N problems in all, nothing written!", {{"N", "12"}}, pack_lines(refused).back()},
      {"Refused: 1 problem in all, nothing written!", {}, pack_lines(one_problem).back()},
  };
  expect_documented(lines);
}

// The same for the PO writer's figures and the packer's lines for a PO file.
TEST(docs, po_lines_with_figures_are_in_both_readmes) {
  po_result pair;
  pair.figures.messages = 9;
  pair.figures.empty = 2;
  pair.figures.eot = 1;
  pair.figures.paired = true;
  pair.figures.translated = 6;
  pair.figures.fuzzy = 2;
  pair.figures.untranslated = 3;
  pair.figures.without_source = 4;
  pack_result from_po;
  from_po.from_po = true;
  from_po.po.applied = 5;
  from_po.po.fuzzy = 1;
  from_po.po.untranslated = 2;
  from_po.po.source_changed = 3;
  from_po.po.no_such_key = 4;
  po_result left_out = pair;
  left_out.figures.broken_units = 7;
  left_out.figures.pictures = 8;
  left_out.figures.same_as_source = 5;
  left_out.figures.without_source_keys = {"MENU/1004"};
  const std::vector<std::string> pair_lines = po_lines(pair);
  const std::vector<std::string> left_out_lines = po_lines(left_out);
  const std::vector<std::string> pack_po_lines = pack_lines(from_po);
  const std::vector<figure_line> lines = {
      {"Messages: M (left out: E empty texts, Z holding U+0004)",
       {{"M", "9"}, {"E", "2"}, {"Z", "1"}},
       pair_lines[0]},
      {"Translated: T (marked fuzzy: F); untranslated: U; strings of the translated file without a source: V",
       {{"T", "6"}, {"F", "2"}, {"U", "3"}, {"V", "4"}},
       pair_lines[1]},
      {"The translated file's string \"KEY\" has no source: not written.",
       {{"KEY", "MENU/1004"}},
       left_out_lines[0]},
      {"Messages: M (left out: E empty texts, Z holding U+0004, B with UTF-16 units that make no character, "
       "P "
       "holding a control picture)",
       {{"M", "9"}, {"E", "2"}, {"Z", "1"}, {"B", "7"}, {"P", "8"}},
       left_out_lines[1]},
      {"Same as the source, written untranslated: S", {{"S", "5"}}, left_out_lines[3]},
      {"Messages applied: A; not applied: F fuzzy, U untranslated, S with a changed source, K with no such "
       "key",
       {{"A", "5"}, {"F", "1"}, {"U", "2"}, {"S", "3"}, {"K", "4"}},
       pack_po_lines[pack_po_lines.size() - 3]},
      {pack_po_lines[0], {}, pack_po_lines[0]},  // the line saying to update the PO file
      {"NAME exists already: rename or move it to pair again, or update it from a new template with "
       "msgmerge!",
       {{"NAME", "french.loc.po"}},
       po_exists_line("data/french.loc.po")},
  };
  expect_documented(lines);
}

// The lines of the fenced block that follows `marker` in `doc`.
std::vector<std::string> block_after(const std::string& doc, const std::string& marker) {
  std::vector<std::string> block;
  const size_t at = doc.find(marker);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no \"" << marker << "\" in docs/FORMAT.md";
    return block;
  }
  const std::vector<std::string> lines = lines_of(doc.substr(at));
  size_t i = 1;
  if (i >= lines.size() || lines[i].rfind("```", 0) != 0) {
    ADD_FAILURE() << "no fenced block right after \"" << marker << "\"";
    return block;
  }
  for (++i; i < lines.size() && lines[i] != "```"; ++i) block.push_back(lines[i]);
  if (i == lines.size()) ADD_FAILURE() << "the block after \"" << marker << "\" is not closed";
  return block;
}

const std::string format_doc_path = "docs/FORMAT.md";
const std::string sample_path = "examples/sample.loc";

// Every dump line is an offset, two spaces and bytes, each two hex digits and separated by
// one space; an annotation follows after two spaces or more. Any other line is taken as a
// heading; a byte line mistyped into one shows as a wrong offset on the line after it.
TEST(docs, format_dump_is_the_sample_file) {
  const std::vector<std::string> block =
      block_after(read_file(source_dir / format_doc_path), "<!-- dump of examples/sample.loc -->");
  const std::regex row("([0-9A-F]{4})  ([0-9A-F]{2}(?: [0-9A-F]{2})*)(?:  .*)?");
  std::string bytes;
  for (const std::string& line : block) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    ASSERT_EQ(std::stoul(m[1], nullptr, 16), bytes.size()) << "offset of the line: " << line;
    const std::string hex = m[2];
    for (size_t i = 0; i < hex.size(); i += 3)
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  const std::string sample = read_file(source_dir / sample_path);
  ASSERT_EQ(bytes.size(), sample.size());
  for (size_t i = 0; i < sample.size(); ++i) ASSERT_EQ(bytes[i], sample[i]) << "byte at offset " << i;
}

// The document shows the XML with LF line ends and as UTF-8 text: a byte from 0x80 on as
// the character of that number, which is its Windows-1252 character from 0xA0 on. A fenced
// block cannot show the file's last line, which is empty.
TEST(docs, format_xml_is_what_the_tool_writes_for_the_sample) {
  const loc_test::converted xml = loc_test::convert_bytes(read_file(source_dir / sample_path));
  ASSERT_EQ(xml.result, outcome::success);
  std::string shown;
  for (size_t i = 0; i < xml.text.size(); ++i) {
    const auto c = static_cast<unsigned char>(xml.text[i]);
    if (c == '\r' && i + 1 < xml.text.size() && xml.text[i + 1] == '\n') continue;
    if (c >= 0x80) {
      shown += static_cast<char>(0xC0 | c >> 6);
      shown += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      shown += static_cast<char>(c);
    }
  }
  std::string block;
  for (const std::string& line :
       block_after(read_file(source_dir / format_doc_path), "<!-- xml of examples/sample.loc -->"))
    block += line + "\n";
  EXPECT_EQ(block + "\n", shown);
}

}  // namespace
