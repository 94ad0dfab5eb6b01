#include "loc/source_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "charset/utf8.h"
#include "charset/windows_1252.h"

namespace loc {

namespace {

// A character as UTF-8: its bytes, and how many there are.
struct utf8_char {
  char bytes[4];
  uint8_t size;
};

utf8_char as_utf8(char32_t c) {
  utf8_char u{};
  u.size = static_cast<uint8_t>(charset::put_utf8(c, u.bytes) - u.bytes);
  return u;
}

// Each byte of a codes text (its Windows-1252 character), and each unit below U+0100 of a
// sub-directory text (the character of that number), as UTF-8.
struct utf8_tables {
  utf8_char codes[256];
  utf8_char units[256];
  utf8_tables() {
    for (int b = 0; b < 256; ++b) {
      codes[b] = as_utf8(charset::windows_1252_char(static_cast<unsigned char>(b)));
      units[b] = as_utf8(static_cast<char32_t>(b));
    }
  }
};

const utf8_tables& tables() {
  static const utf8_tables t;
  return t;
}

}  // namespace

shown_text show_text(const char* file, std::size_t size, text_kind kind, const entry_place& entry,
                     std::string& buffer) {
  shown_text shown;
  // Room for the most it can take: three bytes a character (a Windows-1252 character, a
  // UTF-16 unit; a surrogate pair's four bytes take two units), and three more, since each
  // character is written as four bytes of which only its own are kept.
  const std::size_t most = 3 * static_cast<std::size_t>(entry.size) + 3;
  if (buffer.size() < most) buffer.resize(most);
  char* const start = &buffer[0];
  char* o = start;
  const auto* const b = reinterpret_cast<const unsigned char*>(file);
  const std::size_t at = static_cast<std::size_t>(entry.text_at);
  if (kind == text_kind::bytes) {
    const utf8_char* const codes = tables().codes;
    const unsigned char* p = b + at;
    const unsigned char* const end = p + entry.size;
    // Eight bytes below 0x80 at a time, as they are: most of a game's texts.
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if ((w & 0x8080808080808080u) != 0) break;
      std::memcpy(o, p, 8);
      o += 8;
      p += 8;
    }
    for (; p < end; ++p) {
      std::memcpy(o, codes[*p].bytes, 4);
      o += codes[*p].size;
    }
    shown.text = std::string_view(start, static_cast<std::size_t>(o - start));
    return shown;
  }
  const utf8_char* const units = tables().units;
  const std::size_t count = entry.size;
  // Every unit lies whole in the file but perhaps the last, whose second byte the end of
  // the file may cut.
  const bool cut = at + 2 * count > size;
  const auto unit = [&](std::size_t k) -> char32_t {
    const std::size_t i = at + 2 * k;
    return b[i] | (!cut || k + 1 < count ? char32_t{b[i + 1]} << 8 : 0);
  };
  for (std::size_t k = 0; k < count;) {
    // Four units below U+0080 at a time, their first bytes as they are.
    if (count - k >= 4 && at + 2 * k + 8 <= size) {
      const unsigned char* const q = b + at + 2 * k;
      if ((q[0] | q[2] | q[4] | q[6]) < 0x80 && (q[1] | q[3] | q[5] | q[7]) == 0) {
        o[0] = static_cast<char>(q[0]);
        o[1] = static_cast<char>(q[2]);
        o[2] = static_cast<char>(q[4]);
        o[3] = static_cast<char>(q[6]);
        o += 4;
        k += 4;
        continue;
      }
    }
    const char32_t u = unit(k++);
    if (u < 0x100) {
      std::memcpy(o, units[u].bytes, 4);
      o += units[u].size;
      continue;
    }
    if (u >= 0xD800 && u < 0xDC00 && k < count) {
      const char32_t low = unit(k);
      if (low >= 0xDC00 && low < 0xE000) {
        o = charset::put_utf8(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), o);
        ++k;
        continue;
      }
    }
    if (u >= 0xD800 && u < 0xE000) {
      o = charset::put_utf8(0xFFFD, o);
      shown.replaced = true;
      continue;
    }
    if (charset::is_control_picture(u)) shown.picture = true;
    o = charset::put_utf8(u, o);
  }
  shown.text = std::string_view(start, static_cast<std::size_t>(o - start));
  return shown;
}

bool holds_eot(const char* file, std::size_t size, text_kind kind, const entry_place& entry) {
  const char* const text = file + entry.text_at;
  if (kind == text_kind::bytes) return std::memchr(text, 4, entry.size) != nullptr;
  // A byte 0x04 first in its pair, and a zero (or no) byte second; the last pair's second
  // byte may lie past the end of the file.
  const std::size_t bytes = std::min(2 * static_cast<std::size_t>(entry.size), size - entry.text_at);
  for (std::size_t k = 0; k < bytes;) {
    const void* const found = std::memchr(text + k, 4, bytes - k);
    if (!found) return false;
    k = static_cast<std::size_t>(static_cast<const char*>(found) - text);
    if (k % 2 == 0 && (k + 1 >= bytes || text[k + 1] == 0)) return true;
    ++k;
  }
  return false;
}

bool may_lack_message(const char* file, std::size_t size, text_kind kind, const entry_place& entry) {
  if (kind == text_kind::bytes) return false;
  const auto* const b = reinterpret_cast<const unsigned char*>(file) + entry.text_at;
  // The second byte of each pair that lies in the file (the last one's may not).
  const std::size_t bytes = std::min(2 * static_cast<std::size_t>(entry.size), size - entry.text_at);
  std::size_t k = 0;
  // Four units whose second bytes are all zero at a time: most of a game's texts.
  for (; k + 8 <= bytes; k += 8) {
    uint64_t w;
    std::memcpy(&w, b + k, 8);
    if ((w & 0xFF00FF00FF00FF00u) == 0) continue;
    for (std::size_t j = k + 1; j < k + 8; j += 2)
      if (b[j] == 0x24 || (b[j] >= 0xD8 && b[j] < 0xE0)) return true;
  }
  for (k += 1; k < bytes; k += 2)
    if (b[k] == 0x24 || (b[k] >= 0xD8 && b[k] < 0xE0)) return true;
  return false;
}

no_message why_no_message(const char* file, std::size_t size, text_kind kind, const entry_place& entry,
                          const shown_text& shown) {
  if (entry.size == 0) return no_message::empty;
  if (holds_eot(file, size, kind, entry)) return no_message::eot;
  if (shown.replaced) return no_message::broken_units;
  if (shown.picture) return no_message::picture;
  return no_message::none;
}

}  // namespace loc
