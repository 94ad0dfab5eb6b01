// Reads a file whole, for the benchmark's tools that rewrite the extractor's XML.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace bench {

// The bytes of the file at `path` into `out`; false, with a line on stderr, if it cannot be
// read.
inline bool read_whole_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    std::fprintf(stderr, "%s: cannot be read\n", path);
    return false;
  }
  return true;
}

}  // namespace bench
