// Writes examples/sample.loc, a small LOC file to try the tool on:
//   make_sample examples/sample.loc
// With --check, compares instead and fails if the file differs.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "loc_builder.h"

namespace {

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
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: make_sample [--check] FILE\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  if (check) {
    std::ifstream in(path, std::ios::binary);
    const std::string have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (have == sample()) return 0;
    std::fprintf(stderr, "%s differs from what make_sample writes; regenerate it\n", path);
    return 1;
  }
  std::ofstream out(path, std::ios::binary);
  out << sample();
  return out.flush() ? 0 : 1;
}
