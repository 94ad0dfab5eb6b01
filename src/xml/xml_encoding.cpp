// The encoding of the extractor's XML as its bytes tell it, and the checks of its bytes
// before the parse.
#include "xml/xml_encoding.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "charset/utf8.h"
#include "xml/reader_state.h"

namespace xml {

// Each length test comes before the bytes it guards, so a file shorter than a mark gives none. The
// utf16 answer leaves out the byte order, which utf16_to_utf8 reads again from the first byte.
byte_order_mark byte_order_mark_of(const unsigned char* u, std::size_t n) {
  if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) return byte_order_mark::utf8;
  if (n >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF)))
    return byte_order_mark::utf16;
  return byte_order_mark::none;
}

// Requires at least the two bytes of the mark in `buffer`, and room >= size, since room - size is
// unsigned. Until the conversion is complete, `buffer` and `size` keep their old values, so a
// refusal leaves both as they were.
load_status utf16_to_utf8(std::unique_ptr<char[]>& buffer, std::size_t& size, std::size_t room,
                          report::problem_list& problems) {
  const auto* u = reinterpret_cast<const unsigned char*>(buffer.get());
  const bool little = u[0] == 0xFF;
  const std::size_t units = (size - 2) / 2;
  // A unit gives at most 3 bytes, and a surrogate pair 4 for its two units. Dividing the room
  // keeps units * 3 from overflowing: 10 bytes hold 4 units, which pass with a room of 22 (12 / 3
  // = 4) but not of 21.
  if (units > (room - size) / 3) return load_status::out_of_memory;
  std::unique_ptr<char[]> utf8(new char[units * 3 + 1]);
  char* out = utf8.get();
  // A problem on the line of the character that the conversion has reached.
  const auto refuse = [&utf8, &out, &problems](std::string what) {
    problems.add(
        {count_line_ends(utf8.get(), static_cast<std::size_t>(out - utf8.get())) + 1, std::move(what)});
    return load_status::refused;
  };
  const auto unit_at = [u, little](std::size_t i) {
    const unsigned a = u[2 + 2 * i], b = u[3 + 2 * i];
    return static_cast<char32_t>(little ? a | b << 8 : b | a << 8);
  };
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = unit_at(i);
    if (c >= 0xD800 && c <= 0xDFFF) {
      // A high surrogate in the last unit gets 0 as its partner, which fails the range test below.
      const char32_t next = i + 1 < units ? unit_at(i + 1) : 0;
      if (c >= 0xDC00 || next < 0xDC00 || next > 0xDFFF) return refuse("a UTF-16 surrogate without its pair");
      // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
      ++i;
    } else if (c >= 0xFFFE) {
      return refuse(std::string("the character ") + (c == 0xFFFE ? "U+FFFE" : "U+FFFF") +
                    ", which XML does not allow");
    }
    out = charset::put_utf8(c, out);
  }
  // Tested after the loop, so that a bad character earlier in the file is told first.
  if ((size - 2) % 2 != 0) return refuse("the file ends inside a UTF-16 character (an odd number of bytes)");
  size = static_cast<std::size_t>(out - utf8.get());
  // Frees the bytes that `u` points to, so nothing may call unit_at after this.
  buffer = std::move(utf8);
  return load_status::ok;
}

std::size_t utf16_without_mark(const unsigned char* u, std::size_t n) {
  for (const bool little : {true, false}) {
    const auto unit = [u, little](std::size_t i) {
      return static_cast<unsigned>(little ? u[i] | u[i + 1] << 8 : u[i + 1] | u[i] << 8);
    };
    std::size_t i = 0, line = 1;
    // The test below 0x80 comes before the cast, which would otherwise cut a unit such as 0x2020
    // down to a space.
    for (; i + 1 < n && (unit(i) < 0x80 && is_space(static_cast<unsigned char>(unit(i)))); i += 2) {
      // CR LF counts once, at its LF; a CR alone counts itself.
      if (unit(i) == '\n' || (unit(i) == '\r' && (i + 3 >= n || unit(i + 2) != '\n'))) ++line;
    }
    if (i + 3 >= n || unit(i) != '<') continue;
    const unsigned next = unit(i + 2);
    if (next == '?' || next == '!' || next == '_' ||
        (next < 0x80 && is_ascii_letter(static_cast<char>(next))))
      return line;
  }
  return 0;
}

utf8_fault check_utf8(const unsigned char* s, std::size_t n, std::size_t from) {
  std::size_t i = from;
  while (i < n) {
    if (n - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      // No byte of the eight has its top bit set, so all are ASCII, whatever the machine's byte
      // order.
      if ((w & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Both are well-formed three-byte sequences, so they are looked for by value before the
    // general check.
    if (c == 0xEF && n - i >= 3 && s[i + 1] == 0xBF && s[i + 2] >= 0xBE)
      return {false, i, s[i + 2] == 0xBE ? U'\uFFFE' : U'\uFFFF'};
    const std::size_t len = charset::utf8_sequence_length(s + i, s + n);
    if (len == 0) return {false, i};
    i += len;
  }
  return {};
}

// Requires from <= n, as n - i would wrap. The block loop stops at the first eight bytes holding a
// high one, and the byte loop then finds its exact place.
std::size_t first_high_byte(const unsigned char* s, std::size_t n, std::size_t from) {
  std::size_t i = from;
  for (; n - i >= 8; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s + i, 8);
    if ((w & 0x8080808080808080u) != 0) break;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

bool extracted_xml::state::check_encoded_bytes(std::string_view declared,
                                               report::problem_list& problems) const {
  const auto* u = reinterpret_cast<const unsigned char*>(buffer.get());
  const auto refuse = [this, &problems](std::size_t at, std::string what) {
    problems.add({line_of(buffer.get() + at), std::move(what)});
    return false;
  };
  if (encoding == file_encoding::utf8) {
    const utf8_fault f = check_utf8(u, size, begin);
    // Comes before the test of `ok`, which is false for these two characters as well.
    if (f.noncharacter != 0)
      return refuse(f.at, std::string("the character ") +
                              (f.noncharacter == U'\uFFFE' ? "U+FFFE" : "U+FFFF") +
                              ", which XML does not allow");
    if (!f.ok) return refuse(f.at, "bytes that are not valid UTF-8");
  } else if (encoding == file_encoding::ascii) {
    if (const std::size_t at = first_high_byte(u, size, begin); at < size)
      return refuse(at, "a byte above 0x7F in a file declared " + shown(declared));
  }
  return true;
}

}  // namespace xml
