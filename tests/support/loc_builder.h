// Builds LOC files in code, for the tests and the example file: byte by
// byte with loc_bytes, or a whole valid file from its tables with make_loc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace loc_test {

class loc_bytes {
 public:
  loc_bytes& raw(std::string_view bytes);
  loc_bytes& byte(uint8_t b);
  loc_bytes& zeros(size_t n);
  // A 32-bit little-endian integer.
  loc_bytes& i32(int32_t v);
  // A codes table text: its bytes and a zero byte.
  loc_bytes& text(std::string_view bytes);
  // A sub-directory table text: each byte followed by a zero byte, then the pair 0 0.
  loc_bytes& wide_text(std::string_view bytes);
  // Overwrites the integer at `offset`, which must lie inside the bytes built so far.
  loc_bytes& patch_i32(size_t offset, int32_t v);

  size_t size() const { return bytes_.size(); }
  const std::string& str() const { return bytes_; }

 private:
  std::string bytes_;
};

struct loc_string {
  int32_t id;
  std::string text;
};

struct loc_subdir {
  std::string name;  // at most 4 bytes
  std::vector<loc_string> strings;
};

// A valid LOC file: the header and directory, then the codes table followed by its texts,
// then each sub-directory table followed by its two-byte texts.
std::string make_loc(const std::vector<loc_string>& codes, const std::vector<loc_subdir>& subdirs = {});

}  // namespace loc_test
