// Writes the fuzzers' seed corpora into a folder: LOC files made by the byte builder for the
// conversion's target, or with --pack the packer target's inputs (a choice of LOC file and
// an XML or edits to its own, see fuzz_pack.cpp):
//   make_corpus fuzz/corpus
//   make_corpus --pack fuzz/pack_corpus
// Seeds in the folder that it no longer makes are removed. With --check, compares instead
// and fails if the folder holds other files or other bytes.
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

// The packer target's seeds: the file with every kind of entry with its own XML, edited and
// re-encoded; random LOC files with their own XML, unedited and with a few edits.
std::map<std::string, std::string> pack_corpus() {
  const std::string xml = loc_test::every_kind_of_entry_xml;
  std::string edited = xml;
  edited.replace(edited.find("Neg"), 3, "N&#xE9;g &amp; <![CDATA[more]]>");
  std::string utf16 = "\xFF\xFE";
  for (char c : xml) utf16 += std::string{c, '\0'};
  std::map<std::string, std::string> files = {
      {"fixed_own_xml.seed", std::string(1, '\0') + xml},
      {"fixed_edited.seed", std::string(1, '\0') + edited},
      {"fixed_utf8_bom.seed", std::string(1, '\0') + "\xEF\xBB\xBF" + edited},
      {"fixed_utf16.seed", std::string(1, '\0') + utf16},
  };
  for (uint32_t seed : {1u, 7u, 42u, 300u}) {
    const std::string head = std::string(1, '\1') + std::string(reinterpret_cast<const char*>(&seed), 4);
    files["random_" + std::to_string(seed) + ".seed"] = head;
    // Edits of four bytes: where (two bytes), what, a byte.
    files["random_" + std::to_string(seed) + "_edited.seed"] =
        head + std::string("\x40\x00\x03\x01\x80\x00\x01\x41", 8);
  }
  return files;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  bool pack = false;
  int i = 1;
  for (; i < argc - 1; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else if (std::strcmp(argv[i], "--pack") == 0) {
      pack = true;
    } else {
      break;
    }
  }
  if (i != argc - 1) {
    std::fprintf(stderr, "usage: make_corpus [--check] [--pack] FOLDER\n");
    return 2;
  }
  const fs::path folder = argv[argc - 1];
  const std::map<std::string, std::string> files = pack ? pack_corpus() : corpus();
  const std::string extension = pack ? ".seed" : ".loc";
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
    if (wrong > 0)
      std::fprintf(stderr, "regenerate the corpus: make_corpus %s%s\n", pack ? "--pack " : "",
                   folder.string().c_str());
    return wrong == 0 ? 0 : 1;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))  // seeds no longer made
    if (e.path().extension() == extension && files.count(e.path().filename().string()) == 0)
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
