#include "loc/source_text.h"

#include "charset/windows_1252.h"

namespace loc {

void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

shown_text show_text(const char* file, std::size_t size, text_kind kind, const entry_place& entry,
                     std::string& out) {
  shown_text shown;
  out.clear();
  const auto* const b = reinterpret_cast<const unsigned char*>(file);
  const std::size_t at = static_cast<std::size_t>(entry.text_at);
  if (kind == text_kind::bytes) {
    for (std::size_t i = at; i < at + entry.size; ++i) {
      const unsigned char c = b[i];
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        shown.holds_eot |= c == 4;
      } else {
        append_utf8(charset::windows_1252_char(c), out);
      }
    }
    return shown;
  }
  const auto unit = [&](std::size_t k) -> char32_t {
    const std::size_t i = at + 2 * k;
    return b[i] | (i + 1 < size ? char32_t{b[i + 1]} << 8 : 0);
  };
  for (std::size_t k = 0; k < entry.size; ++k) {
    const char32_t u = unit(k);
    if (u >= 0xD800 && u < 0xDC00 && k + 1 < entry.size) {
      const char32_t low = unit(k + 1);
      if (low >= 0xDC00 && low < 0xE000) {
        append_utf8(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), out);
        ++k;
        continue;
      }
    }
    if (u >= 0xD800 && u < 0xE000) {
      append_utf8(0xFFFD, out);
      shown.replaced = true;
      continue;
    }
    shown.holds_eot |= u == 4;
    append_utf8(u, out);
  }
  return shown;
}

}  // namespace loc
