// Characters written as UTF-8 for the tests' inputs (a PO file's texts, an XML file saved as
// UTF-8), by the tests' own hand rather than the library's. A surrogate is written as its
// three bytes, so that a test can give a reader what it must refuse.
#pragma once

#include <string>

namespace loc_test {

inline void append_utf8(char32_t c, std::string& s) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

inline std::string utf8_of(const std::u32string& chars) {
  std::string s;
  for (const char32_t c : chars) append_utf8(c, s);
  return s;
}

}  // namespace loc_test
