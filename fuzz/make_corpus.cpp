// Writes the fuzzer's seed corpus, LOC files made by the byte builder, into a folder:
//   make_corpus fuzz/corpus
// LOC files in the folder that it no longer makes are removed. With --check, compares
// instead and fails if the folder holds other files or other bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "loc_builder.h"
#include "loc_files.h"

namespace {

namespace fs = std::filesystem;
using loc_test::make_loc;

// The seed files by name: valid files of each shape, and every malformed file of the tests.
std::map<std::string, std::string> corpus() {
  std::map<std::string, std::string> files = {
      {"every_kind_of_entry.loc", loc_test::every_kind_of_entry()},
      {"base.loc", loc_test::base_loc()},
      {"empty_tables.loc", make_loc({})},
      {"last_codes_text_runs_to_the_end.loc", loc_test::codes_text_to_end(true)},
      {"names_and_escapes.loc", make_loc({{0, "a&b<c>\"d'e"}, {-1, ""}, {INT32_MIN, "\r\n\x01\xFF"}},
                                         {{"ABCD", {{1, "x\ny"}}}, {"", {}}, {"Q\"", {{2, "'"}}}})},
      // More tree than the fuzz target lets the pool hold.
      {"one_table_everywhere.loc", loc_test::one_table_everywhere(16, 64, 1024)},
  };
  for (const loc_test::malformed_file& f : loc_test::malformed_files())
    files["malformed_" + std::string(f.name) + ".loc"] = f.bytes;
  return files;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: make_corpus [--check] FOLDER\n");
    return 2;
  }
  const fs::path folder = argv[argc - 1];
  const std::map<std::string, std::string> files = corpus();
  if (check) {
    int wrong = 0;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
      if (files.count(e.path().filename().string()) == 0) {
        std::fprintf(stderr, "%s is not made by make_corpus\n", e.path().string().c_str());
        ++wrong;
      }
    }
    if (ec) {
      std::fprintf(stderr, "cannot list %s\n", folder.string().c_str());
      return 1;
    }
    for (const auto& [name, bytes] : files) {
      if (read_file(folder / name) != bytes) {
        std::fprintf(stderr, "%s is missing or differs\n", (folder / name).string().c_str());
        ++wrong;
      }
    }
    if (wrong > 0) std::fprintf(stderr, "regenerate the corpus: make_corpus %s\n", folder.string().c_str());
    return wrong == 0 ? 0 : 1;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))  // seeds no longer made
    if (e.path().extension() == ".loc" && files.count(e.path().filename().string()) == 0)
      fs::remove(e.path(), ec);
  for (const auto& [name, bytes] : files) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", (folder / name).string().c_str());
      return 1;
    }
  }
  return 0;
}
