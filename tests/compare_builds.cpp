// Two builds of the tool, run on the same LOC files (valid and malformed) and the same
// command lines, must give the same console bytes, the same exit status and the same files:
//   compare_builds [gtest flags] <tool> -- <other tool, with the program that runs it>
// e.g. the Linux build against the Windows build run through Wine. Each run has a scratch
// folder of its own, set up alike for both. The cases named near_the_ceiling write outputs
// of gigabytes and take about 40 seconds; so do the packer's cases on large edits, which are
// given the packers: --gtest_filter=-*near_the_ceiling*:*large_edits* leaves them all out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "case_name.h"
#include "loc_builder.h"
#include "loc_files.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> first_tool;  // the program, then arguments that come before the tool's own
std::vector<std::string> second_tool;

struct compare_case {
  std::string name;
  std::map<std::string, std::string> files;  // the scratch folder's files before the run, by name
  std::vector<std::string> args;
  std::vector<std::string> folders = {};  // made before the files
  int timeout_seconds = 60;               // for each run
  // Writes files too large to hold in memory into the scratch folder, after `files`.
  std::function<void(const std::string& folder)> write_large = nullptr;
};
void PrintTo(const compare_case& c, std::ostream* os) { *os << c.name; }

// What a run leaves: its console, its status, and every file of its folder with its bytes.
struct outcome {
  cli_test::run_result run;
  std::map<std::string, std::string> files;
};

// A file's bytes; for one of more than 4 KiB its size and a hash of its bytes, read in
// pieces, so that an output of gigabytes is never held in memory.
std::string content_of(const fs::path& file) {
  std::ifstream f(file, std::ios::binary);
  if (fs::file_size(file) <= 4096) return std::string(std::istreambuf_iterator<char>(f), {});
  std::vector<char> piece(1 << 20);
  uint64_t hash = 0;
  uint64_t size = 0;
  while (f.read(piece.data(), static_cast<std::streamsize>(piece.size())) || f.gcount() > 0) {
    const size_t got = static_cast<size_t>(f.gcount());
    hash = hash * 1099511628211u ^ std::hash<std::string_view>()(std::string_view(piece.data(), got));
    size += got;
  }
  return std::to_string(size) + " bytes, hash " + std::to_string(hash);
}

outcome run_in_scratch(const std::vector<std::string>& tool, const compare_case& c) {
  std::string root = (fs::temp_directory_path() / "vesk_compare-XXXXXX").string();
  if (!mkdtemp(&root[0])) {
    outcome failed;
    failed.run.err = "cannot make a scratch folder";
    return failed;
  }
  for (const std::string& f : c.folders) fs::create_directories(root + "/" + f);
  for (const auto& [name, bytes] : c.files) std::ofstream(root + "/" + name, std::ios::binary) << bytes;
  if (c.write_large) c.write_large(root);

  std::vector<std::string> args(tool.begin() + 1, tool.end());
  args.insert(args.end(), c.args.begin(), c.args.end());
  cli_test::run_options opts;
  opts.cwd = root;
  opts.timeout_seconds = c.timeout_seconds;
  outcome o{cli_test::run_tool(tool[0], args, opts), {}};
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().string().substr(root.size() + 1);
    if (e.is_directory()) {
      o.files[rel + "/"] = "";
    } else {
      o.files[rel] = content_of(e.path());
    }
  }
  fs::remove_all(root);
  return o;
}

// Returns the first tool's outcome, for a case that also asks what that was.
outcome expect_agreement(const compare_case& c) {
  outcome a = run_in_scratch(first_tool, c);
  const outcome b = run_in_scratch(second_tool, c);
  EXPECT_FALSE(a.run.timed_out);
  EXPECT_FALSE(b.run.timed_out);
  EXPECT_EQ(a.run.err, "");
  EXPECT_EQ(b.run.err, "");
  EXPECT_EQ(a.run.out, b.run.out);
  EXPECT_EQ(a.run.exit_status, b.run.exit_status);
  EXPECT_EQ(a.files, b.files);
  return a;
}

class builds_agree : public ::testing::TestWithParam<compare_case> {};

TEST_P(builds_agree, on_console_status_and_files) { expect_agreement(GetParam()); }

// Texts with every byte value that a text can hold, CR and LF included.
std::string all_bytes_loc() {
  std::string bytes;
  for (int c = 1; c < 256; ++c) bytes.push_back(static_cast<char>(c));
  return loc_test::make_loc({{1, bytes}, {-7, "\r\n\"'&<>"}}, {{"ALL", {{2, bytes}}}, {"NONE", {}}});
}

std::vector<compare_case> cases() {
  using loc_test::every_kind_of_entry;
  std::vector<compare_case> all = {
      {"every_kind_of_entry", {{"english.loc", every_kind_of_entry()}}, {"english.loc"}},
      {"base", {{"a.b.loc", loc_test::base_loc()}}, {"a.b.loc"}},
      {"codes_text_to_end", {{"english", loc_test::codes_text_to_end(true)}}, {"english"}},
      {"all_bytes", {{"english.loc", all_bytes_loc()}}, {"english.loc"}},
      {"replaces_an_earlier_output",
       {{"english.loc", every_kind_of_entry()}, {"english_loc.xml", "earlier output\r\n"}},
       {"english.loc"}},
      {"in_a_folder", {{"sub/english.loc", every_kind_of_entry()}}, {"sub/english.loc"}, {"sub"}},
      {"unicode_path",
       {{"Переводы/日本語.loc", every_kind_of_entry()}},
       {"Переводы/日本語.loc"},
       {"Переводы"}},
      {"no_argument", {}, {}},
      {"two_arguments", {{"english.loc", every_kind_of_entry()}}, {"english.loc", "english.loc"}},
      {"missing_input", {}, {"english.loc"}},
      {"input_is_a_folder", {}, {"english.loc"}, {"english.loc"}},
      {"output_is_a_folder", {{"english.loc", every_kind_of_entry()}}, {"english.loc"}, {"english_loc.xml"}},
  };
  for (const loc_test::malformed_file& f : loc_test::malformed_files())
    all.push_back({std::string("malformed_") + f.name,
                   {{"english.loc", f.bytes}, {"english_loc.xml", "earlier output\r\n"}},
                   {"english.loc"}});
  return all;
}

INSTANTIATE_TEST_SUITE_P(loc, builds_agree, ::testing::ValuesIn(cases()), loc_test::case_name());

// Trees close to the pool's 2 GiB ceiling, which a 32-bit build reaches only with all the
// address space its system gives it: many entries naming one text, and one long text, which
// needs one unbroken stretch of memory. Each input is made when its case runs.
struct ceiling_case {
  const char* name;
  std::function<std::string()> loc;
};
void PrintTo(const ceiling_case& c, std::ostream* os) { *os << c.name; }

class builds_agree_near_the_ceiling : public ::testing::TestWithParam<ceiling_case> {};

TEST_P(builds_agree_near_the_ceiling, on_console_status_and_files) {
  compare_case c;
  c.name = GetParam().name;
  c.files["english.loc"] = GetParam().loc();  // moved in: the input may take hundreds of megabytes
  c.args = {"english.loc"};
  c.timeout_seconds = 600;
  expect_agreement(c);
}

INSTANTIATE_TEST_SUITE_P(loc, builds_agree_near_the_ceiling,
                         ::testing::Values(
                             // 1.9 GB of XML, from a tree a few percent below the ceiling.
                             ceiling_case{"entries_1900_naming_one_text_of_1_mb",
                                          [] { return loc_test::one_text_many_times(1900, 1000000); }},
                             ceiling_case{"one_text_of_650_mb",
                                          [] { return loc_test::one_text_many_times(1, 650000000); }}),
                         loc_test::case_name());

// The packer on edits as large as the 32-bit build's address space holds with the LOC file,
// the XML and the new file: every character of a long text changed, 'x' to 'y', so that each
// text keeps its length. Both files are written in pieces into each run's folder.
struct large_edit_case {
  const char* name;
  int entries;       // codes entries, all naming the one text
  size_t text_size;  // its characters
  const char* console;
};
void PrintTo(const large_edit_case& c, std::ostream* os) { *os << c.name; }

// The extractor's XML of one_text_many_times(entries, text_size), with each appearance of
// the text changed to as many 'y's.
void write_edited_xml(const std::string& path, int entries, size_t text_size) {
  std::ofstream f(path, std::ios::binary);
  const std::string piece(std::min<size_t>(text_size, size_t{1} << 20), 'y');
  f << "<xml game=\"Vesk\">\r\n\t<sub id=\"codes\">\r\n";
  for (int i = 0; i < entries; ++i) {
    f << "\t\t<string id=\"" << i << "\">";
    for (size_t left = text_size; left > 0; left -= std::min(left, piece.size()))
      f.write(piece.data(), static_cast<std::streamsize>(std::min(left, piece.size())));
    f << "</string>\r\n";
  }
  f << "\t</sub>\r\n</xml>\r\n\r\n";
}

class packer_builds_agree_on_large_edits : public ::testing::TestWithParam<large_edit_case> {};

TEST_P(packer_builds_agree_on_large_edits, on_console_status_and_files) {
  const large_edit_case& e = GetParam();
  compare_case c;
  c.name = e.name;
  c.write_large = [&e](const std::string& folder) {
    std::ofstream(folder + "/english.loc", std::ios::binary)
        << loc_test::one_text_many_times(e.entries, e.text_size);
    write_edited_xml(folder + "/english_loc.xml", e.entries, e.text_size);
  };
  c.args = {"english.loc", "english_loc.xml"};
  c.timeout_seconds = 600;
  const outcome linux_run = expect_agreement(c);
  // The Linux build packs them: both builds refusing alike would prove nothing.
  EXPECT_EQ(linux_run.run.exit_status, 0);
  EXPECT_NE(linux_run.run.out.find(e.console), std::string::npos) << linux_run.run.out;
}

INSTANTIATE_TEST_SUITE_P(
    loc, packer_builds_agree_on_large_edits,
    ::testing::Values(
        // A codes text, one byte a character in the LOC file and in the XML: the LOC file, the
        // XML and the changed bytes take 600 MB each. Written in its old place.
        large_edit_case{"one_text_of_600_mb_changed_throughout", 1, 600000000,
                        "Strings changed: 1 (in place: 1, moved: 0); bytes added: 0\r\n"},
        // 1.9 GB of XML for a LOC file of 1 MB; the new text is added once, after the file.
        large_edit_case{"entries_1900_sharing_one_text_of_1_mb_changed_alike", 1900, 1000000,
                        "Strings changed: 1900 (in place: 0, moved: 1900); bytes added: 1000001\r\n"}),
    loc_test::case_name());

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::vector<std::string>* into = &first_tool;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--" && into == &first_tool) {
      into = &second_tool;
      continue;
    }
    into->push_back(argv[i]);
  }
  if (first_tool.empty() || second_tool.empty()) {
    std::fprintf(stderr, "usage: compare_builds [gtest flags] <tool> -- <other tool>\n");
    return 2;
  }
  return RUN_ALL_TESTS();
}
