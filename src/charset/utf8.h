// UTF-8, the encoding of PO files and of an XML file that says so: the rule of a valid
// sequence, which both readers check, and a character written as its bytes.
#pragma once

#include <cstddef>
#include <string>

namespace charset {

// The length of the UTF-8 sequence that starts with the byte above 0x7F at s, before end,
// or 0 when none does: a stray continuation byte, an overlong form, a surrogate, a code
// point beyond U+10FFFF, a sequence that end cuts.
std::size_t utf8_sequence_length(const unsigned char* s, const unsigned char* end);

// The character of the well-formed UTF-8 sequence at p (as a reader has checked it), with
// p moved past it.
inline char32_t next_utf8(const unsigned char*& p) {
  const char32_t c = *p;
  if (c < 0x80) {
    p += 1;
    return c;
  }
  if (c < 0xE0) {
    const char32_t r = (c & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    p += 2;
    return r;
  }
  if (c < 0xF0) {
    const char32_t r = (c & 0x0Fu) << 12 | char32_t{p[1] & 0x3Fu} << 6 | (p[2] & 0x3Fu);
    p += 3;
    return r;
  }
  const char32_t r =
      (c & 0x07u) << 18 | char32_t{p[1] & 0x3Fu} << 12 | char32_t{p[2] & 0x3Fu} << 6 | (p[3] & 0x3Fu);
  p += 4;
  return r;
}

// Writes character c (below U+110000) at out as UTF-8; the end of what it wrote, at most four
// bytes on.
char* put_utf8(char32_t c, char* out);

// Appends character c (below U+110000) to `out` as UTF-8.
void append_utf8(char32_t c, std::string& out);

}  // namespace charset
