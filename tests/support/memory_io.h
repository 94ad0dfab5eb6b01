// The tool's input and output in memory: a LOC file held in a string, and a sink that
// collects the XML text.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "loc/loc_stream.h"
#include "xml/writer.h"

namespace loc_test {

class memory_source : public loc::byte_source {
 public:
  explicit memory_source(std::string bytes) : bytes_(std::move(bytes)) {}
  long long read_at(uint64_t offset, char* buf, size_t n) override {
    if (offset >= bytes_.size()) return 0;
    const size_t k = std::min(n, static_cast<size_t>(bytes_.size() - offset));
    std::memcpy(buf, bytes_.data() + offset, k);
    return static_cast<long long>(k);
  }

 private:
  std::string bytes_;
};

class string_sink : public xml::byte_sink {
 public:
  bool write(const char* data, size_t n) override {
    ++writes;
    text.append(data, n);
    return true;
  }
  std::string text;
  int writes = 0;
};

// Lines joined as the output file stores them: each ended by CR LF.
inline std::string crlf_lines(std::initializer_list<std::string> lines) {
  std::string s;
  for (const std::string& line : lines) s += line + "\r\n";
  return s;
}

}  // namespace loc_test
