// Writes examples/sample.loc, a small LOC file to try the tool on, or with --update
// examples/sample_update.loc, the same game after an update (a string added, one removed,
// one rewritten, a table filled), to try carrying a translation over:
//   make_sample examples/sample.loc
//   make_sample --update examples/sample_update.loc
// With --check, compares instead and fails if the file differs.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "loc_builder.h"

namespace {

std::string sample_update() {
  using loc_test::make_loc;
  return make_loc(
      {
          {1, "New game"},
          {3, "Game options"},
          {4, "Quit"},
          {5, "Credits"},
          {10, "Save & quit?"},
          {11, "Press <Enter> to \"continue\""},
          {-1, ""},
      },
      {
          {"MENU", {{100, "Caf\xE9"}, {101, "It's over"}}},
          {"HUD", {{200, "Health"}, {201, "Ammo"}}},
          {"HELP", {{300, "How to play"}}},
      });
}

std::string sample() {
  using loc_test::make_loc;
  return make_loc(
      {
          {1, "New game"},
          {2, "Load game"},
          {3, "Options"},
          {4, "Quit"},
          {10, "Save & quit?"},
          {11, "Press <Enter> to \"continue\""},
          {-1, ""},
      },
      {
          {"MENU", {{100, "Caf\xE9"}, {101, "It's over"}}},
          {"HUD", {{200, "Health"}, {201, "Ammo"}}},
          {"HELP", {}},
      });
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  const bool check = arg < argc && std::strcmp(argv[arg], "--check") == 0;
  if (check) ++arg;
  const bool update = arg < argc && std::strcmp(argv[arg], "--update") == 0;
  if (update) ++arg;
  if (arg + 1 != argc) {
    std::fprintf(stderr, "usage: make_sample [--check] [--update] FILE\n");
    return 2;
  }
  const char* path = argv[arg];
  const std::string bytes = update ? sample_update() : sample();
  if (check) {
    std::ifstream in(path, std::ios::binary);
    const std::string have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (have == bytes) return 0;
    std::fprintf(stderr, "%s differs from what make_sample writes; regenerate it\n", path);
    return 1;
  }
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return out.flush() ? 0 : 1;
}
