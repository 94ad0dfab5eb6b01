// Writes a large valid LOC file for the benchmark:
//   make_bench_loc STRINGS FILE
// One third of the strings (rounded up) go into the codes table, the rest across 40
// sub-directories of equal size (rounded up). The bytes depend on STRINGS alone: the texts
// come from a generator with a fixed seed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "loc_builder.h"

namespace {

constexpr int subdir_count = 40;

// Texts of 16 to 48 bytes: mostly letters, with the five bytes that the XML text escapes
// and bytes 0x80 to 0xFF mixed in. std::mt19937's sequence is fixed by the standard, and
// only its raw output is used, so every platform writes the same file.
class text_maker {
 public:
  std::string next() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static const char escaped[] = "\"&'<>";
    const uint32_t len = 16 + rng_() % 33;
    std::string text(len, ' ');
    for (char& c : text) {
      const uint32_t r = rng_() % 100;
      if (r < 9)
        c = escaped[rng_() % 5];
      else if (r < 20)
        c = static_cast<char>(0x80 + rng_() % 0x80);
      else
        c = letters[rng_() % 52];
    }
    return text;
  }

 private:
  std::mt19937 rng_{20240601};
};

}  // namespace

int main(int argc, char** argv) {
  const long strings = argc == 3 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (strings <= 0 || strings > 50'000'000) {
    std::fprintf(stderr, "usage: make_bench_loc STRINGS FILE\n");
    return 2;
  }
  const long codes_count = (strings + 2) / 3;
  const long per_subdir = (strings - codes_count + subdir_count - 1) / subdir_count;

  text_maker texts;
  int32_t id = 0;
  std::vector<loc_test::loc_string> codes;
  codes.reserve(static_cast<size_t>(codes_count));
  for (long i = 0; i < codes_count; ++i) codes.push_back({++id, texts.next()});
  std::vector<loc_test::loc_subdir> subdirs(subdir_count);
  for (int k = 0; k < subdir_count; ++k) {
    subdirs[k].name = "D" + std::to_string(k);
    subdirs[k].strings.reserve(static_cast<size_t>(per_subdir));
    for (long j = 0; j < per_subdir; ++j) subdirs[k].strings.push_back({++id, texts.next()});
  }

  const std::string bytes = loc_test::make_loc(codes, subdirs);
  std::ofstream out(argv[2], std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out.flush() ? 0 : 1;
}
