// Two builds of the tool, run on the same LOC files (valid and malformed) and the same
// command lines, must give the same console bytes, the same exit status and the same files:
//   compare_builds [gtest flags] <tool> -- <other tool, with the program that runs it>
// e.g. the Linux build against the Windows build run through Wine. Each run has a scratch
// folder of its own, set up alike for both.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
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
};
void PrintTo(const compare_case& c, std::ostream* os) { *os << c.name; }

// What a run leaves: its console, its status, and every file of its folder with its bytes.
struct outcome {
  cli_test::run_result run;
  std::map<std::string, std::string> files;
};

outcome run_in_scratch(const std::vector<std::string>& tool, const compare_case& c) {
  std::string root = (fs::temp_directory_path() / "vesk_compare-XXXXXX").string();
  if (!mkdtemp(&root[0])) {
    outcome failed;
    failed.run.err = "cannot make a scratch folder";
    return failed;
  }
  for (const std::string& f : c.folders) fs::create_directories(root + "/" + f);
  for (const auto& [name, bytes] : c.files) std::ofstream(root + "/" + name, std::ios::binary) << bytes;

  std::vector<std::string> args(tool.begin() + 1, tool.end());
  args.insert(args.end(), c.args.begin(), c.args.end());
  cli_test::run_options opts;
  opts.cwd = root;
  outcome o{cli_test::run_tool(tool[0], args, opts), {}};
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().string().substr(root.size() + 1);
    if (e.is_directory()) {
      o.files[rel + "/"] = "";
    } else {
      std::ifstream f(e.path(), std::ios::binary);
      o.files[rel] = std::string(std::istreambuf_iterator<char>(f), {});
    }
  }
  fs::remove_all(root);
  return o;
}

class builds_agree : public ::testing::TestWithParam<compare_case> {};

TEST_P(builds_agree, on_console_status_and_files) {
  const outcome a = run_in_scratch(first_tool, GetParam());
  const outcome b = run_in_scratch(second_tool, GetParam());
  EXPECT_FALSE(a.run.timed_out);
  EXPECT_FALSE(b.run.timed_out);
  EXPECT_EQ(a.run.err, "");
  EXPECT_EQ(b.run.err, "");
  EXPECT_EQ(a.run.out, b.run.out);
  EXPECT_EQ(a.run.exit_status, b.run.exit_status);
  EXPECT_EQ(a.files, b.files);
}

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
