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

// A unit low byte first at o; false if that byte is zero.
bool put_unit(char32_t unit, char*& o) {
  *o++ = static_cast<char>(unit & 0xFF);
  *o++ = static_cast<char>(unit >> 8);
  return (unit & 0xFF) != 0;
}

}  // namespace

encoded encode_text(text_kind kind, const char32_t* chars, std::size_t n, std::string& out) {
  // Room for the most the text can take (two units a character), cut to what it took.
  out.resize(kind == text_kind::bytes ? n : 4 * n);
  char* const start = &out[0];
  char* o = start;
  const auto failed = [&](char_fault f, std::size_t i) {
    out.resize(static_cast<std::size_t>(o - start));
    return fault(f, chars[i], i);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = chars[i];
    if (c == 0) return failed(char_fault::zero, i);
    if (kind == text_kind::bytes) {
      const int b = c < 0x80 ? static_cast<int>(c) : charset::windows_1252_byte(c);
      if (b < 0) return failed(char_fault::no_byte, i);
      *o++ = static_cast<char>(b);
    } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      return failed(char_fault::no_byte, i);
    } else {
      char* const before = o;
      const char32_t v = c - 0x10000;
      const bool stored =
          c < 0x10000 ? put_unit(c, o) : put_unit(0xD800 + (v >> 10), o) && put_unit(0xDC00 + (v & 0x3FF), o);
      if (!stored) {
        o = before;
        return failed(char_fault::zero_low_byte, i);
      }
    }
  }
  out.resize(static_cast<std::size_t>(o - start));
  return encoded{};
}

void reduce_text(text_kind kind, std::string_view bytes, std::string& out) {
  if (kind == text_kind::bytes) {
    out = bytes;
    return;
  }
  out.clear();
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) out.push_back(bytes[i]);
}

}  // namespace loc
