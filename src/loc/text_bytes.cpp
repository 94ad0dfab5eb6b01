// A text's characters as a codes text's Windows-1252 bytes or a sub-directory text's
// UTF-16 units, and what the extractor shows of those bytes.
#include "loc/text_bytes.h"

#include "charset/windows_1252.h"

namespace loc {
namespace {

encoded fault(char_fault f, char32_t c, std::size_t at) {
  encoded e;
  e.fault = f;
  e.bad = c;
  e.at = at;
  return e;
}

// A unit low byte first; false if that byte is zero.
bool put_unit(char32_t unit, std::string& out) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>(unit >> 8));
  return (unit & 0xFF) != 0;
}

}  // namespace

encoded encode_text(text_kind kind, const char32_t* chars, std::size_t n, std::string& out) {
  out.clear();
  out.reserve(kind == text_kind::bytes ? n : 2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = chars[i];
    if (c == 0) return fault(char_fault::zero, c, i);
    if (kind == text_kind::bytes) {
      const int b = charset::windows_1252_byte(c);
      if (b < 0) return fault(char_fault::no_byte, c, i);
      out.push_back(static_cast<char>(b));
    } else if (c > 0x10FFFF) {
      return fault(char_fault::no_byte, c, i);
    } else {
      const std::size_t before = out.size();
      const char32_t v = c - 0x10000;
      const bool stored = c < 0x10000
                              ? put_unit(c, out)
                              : put_unit(0xD800 + (v >> 10), out) && put_unit(0xDC00 + (v & 0x3FF), out);
      if (!stored) {
        out.resize(before);
        return fault(char_fault::zero_low_byte, c, i);
      }
    }
  }
  return encoded{};
}

void reduce_text(text_kind kind, const std::string& bytes, std::string& out) {
  if (kind == text_kind::bytes) {
    out = bytes;
    return;
  }
  out.clear();
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) out.push_back(bytes[i]);
}

}  // namespace loc
