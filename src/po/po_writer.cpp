// The PO writer: each string quoted and escaped through a byte table into one buffer of
// fixed size that is handed to the sink whenever it fills, so that a catalog of any size
// costs no allocation past the first. A message that fits an empty block, as nearly all
// do, is written in one go once the room for its longest form is there; a longer one goes
// piece by piece, filling blocks as it goes, in the same layout.
#include "po/po_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace po {
namespace {

// The size of the blocks handed to the sink.
constexpr size_t block_size = size_t{1} << 20;

// What each byte becomes inside a string: itself, a backslash and the letter PO reads it
// by, or (BEL, BS, VT and FF) its control picture in UTF-8. gettext's tools rewrite those
// four bytes as the escapes \a \b \v \f, which polib and the Translate Toolkit read as a
// backslash and a letter; a picture is a plain character to all of them, and the PO reader
// reads it as its byte. Other control bytes stay raw: every reader takes them as
// themselves, while an octal or hex escape is not read alike by all. Each entry is four
// bytes, copied whole whatever counts of it, so that the copy does not ask how the byte is
// written.
struct escape_table {
  char bytes[256][4];
  unsigned char size[256];
};

constexpr escape_table make_table() {
  escape_table t{};
  for (int c = 0; c < 256; ++c) {
    t.bytes[c][0] = static_cast<char>(c);
    t.size[c] = 1;
  }
  const auto set = [&t](char c, char letter) {
    const auto u = static_cast<unsigned char>(c);
    t.bytes[u][0] = '\\';
    t.bytes[u][1] = letter;
    t.size[u] = 2;
  };
  set('\\', '\\');
  set('"', '"');
  set('\n', 'n');
  set('\t', 't');
  set('\r', 'r');
  // U+2400 + c: E2 90, then 0x80 + c.
  for (const int c : {0x07, 0x08, 0x0B, 0x0C}) {
    t.bytes[c][0] = '\xE2';
    t.bytes[c][1] = '\x90';
    t.bytes[c][2] = static_cast<char>(0x80 + c);
    t.size[c] = 3;
  }
  return t;
}

constexpr escape_table escapes = make_table();

// Whether none of the 8 bytes of x is one that PO escapes: none is below 0x0E (which
// takes in TAB, LF, CR and the four pictured bytes, and a few bytes written as they are,
// which the caller then copies one by one), a quotation mark or a backslash.
inline bool all_plain(uint64_t x) {
  constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  const uint64_t quot = x ^ (ones * '"'), backslash = x ^ (ones * '\\');
  const uint64_t below = (x - ones * 0x0E) & ~x;
  const uint64_t zero_quot = (quot - ones) & ~quot, zero_backslash = (backslash - ones) & ~backslash;
  return ((below | zero_quot | zero_backslash) & highs) == 0;
}

// The most that escape writes for n bytes: three for each, and the last entry's fourth.
constexpr size_t escaped_room(size_t n) { return 3 * n + 1; }

// The n bytes at s escaped into out; returns the end of what it wrote. Eight bytes that
// need no escape are copied as one block.
// Requires: escaped_room(n) bytes of room at out.
inline char* escape(char* out, const char* s, size_t n) {
  const char* const stop = s + n;
  while (stop - s >= 8) {
    uint64_t x;
    std::memcpy(&x, s, 8);
    if (all_plain(x)) {
      std::memcpy(out, s, 8);
      out += 8;
      s += 8;
      continue;
    }
    for (const char* const block_end = s + 8; s < block_end; ++s) {
      const auto c = static_cast<unsigned char>(*s);
      std::memcpy(out, escapes.bytes[c], 4);
      out += escapes.size[c];
    }
  }
  for (; s < stop; ++s) {
    const auto c = static_cast<unsigned char>(*s);
    std::memcpy(out, escapes.bytes[c], 4);
    out += escapes.size[c];
  }
  return out;
}

// Whether a line's string would begin "_:": the Translate Toolkit reads such a line of a
// msgid as an old (KDE) context note, not as the source's text, and a message so read has
// another source. The line is then split after its "_", which every reader joins again.
inline bool begins_note(const char* s, size_t n) { return n >= 2 && s[0] == '_' && s[1] == ':'; }

// Where a string that holds a line break before its last byte, or begins "_:", is split:
// "" on the keyword's line, then a line for each piece up to and including a line break
// (a piece that begins "_:" as two lines, "_" and the rest), as gettext's own tools lay
// such a string out.
inline bool is_split(std::string_view s) {
  return (s.size() > 1 && std::memchr(s.data(), '\n', s.size() - 1) != nullptr) ||
         begins_note(s.data(), s.size());
}

// The most that string_at writes for a keyword of k bytes and a string of n bytes: every
// byte a picture, and every byte a piece of its own, with its quotation marks and line end.
constexpr size_t string_room(size_t k, size_t n) { return k + 6 * n + 8; }
// The most that comment_lines_at writes for a mark of k bytes and a text of n bytes: a
// line for each byte, with its mark, space and line end.
constexpr size_t comment_room(size_t k, size_t n) { return n + (k + 2) * (n + 1); }

// A literal's bytes at out, its size known where it is written.
template <size_t n>
inline char* literal_at(char* out, const char (&s)[n]) {
  std::memcpy(out, s, n - 1);
  return out + n - 1;
}

inline char* quoted_line_at(char* out, const char* s, size_t n) {
  *out++ = '"';
  out = escape(out, s, n);
  return literal_at(out, "\"\n");
}

// A piece of a split string at out: its line, or two where it begins "_:".
inline char* piece_at(char* out, const char* s, size_t n) {
  if (begins_note(s, n)) {
    out = literal_at(out, "\"_\"\n");
    ++s;
    --n;
  }
  return quoted_line_at(out, s, n);
}

// The keyword's line and the string's pieces at out; returns their end.
// Requires: string_room(the keyword's size, s.size()) bytes of room at out.
template <size_t n>
inline char* string_at(char* out, const char (&keyword)[n], std::string_view s) {
  out = literal_at(out, keyword);
  if (!is_split(s)) {
    *out++ = ' ';
    return quoted_line_at(out, s.data(), s.size());
  }
  out = literal_at(out, " \"\"\n");
  while (!s.empty()) {
    const void* const lf = std::memchr(s.data(), '\n', s.size());
    const size_t piece = lf ? static_cast<size_t>(static_cast<const char*>(lf) - s.data()) + 1 : s.size();
    out = piece_at(out, s.data(), piece);
    s.remove_prefix(piece);
  }
  return out;
}

// A comment line for each LF-ended line of `text` (the last may end without one): the mark,
// then a space and the line's text unless it is empty. Returns their end.
// Requires: comment_room(the mark's size, text.size()) bytes of room at out.
template <size_t n>
inline char* comment_lines_at(char* out, const char (&mark)[n], std::string_view text) {
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    const std::string_view line = text.substr(0, lf);
    out = literal_at(out, mark);
    if (!line.empty()) {
      *out++ = ' ';
      std::memcpy(out, line.data(), line.size());
      out += line.size();
    }
    *out++ = '\n';
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return out;
}

// The longest piece of a string escaped at once: it fits an empty buffer even if every
// byte is a picture.
constexpr size_t piece_max = (block_size - 1) / 3;

}  // namespace

writer::writer(platform::byte_sink& out) : out_(out), buffer_(block_size, '\0') {}

void writer::flush() {
  if (used_ > 0 && !failed_ && !out_.write(buffer_.data(), used_)) failed_ = true;
  used_ = 0;
}

inline void writer::room(size_t n) {
  if (buffer_.size() - used_ < n) flush();
}

// Small pieces, the most common, are copied at once; a larger one fills and hands on
// blocks as it goes.
inline void writer::put(const char* s, size_t n) {
  if (n <= buffer_.size() - used_) {
    std::memcpy(&buffer_[used_], s, n);
    used_ += n;
    return;
  }
  while (n > 0) {
    if (used_ == buffer_.size()) flush();
    const size_t piece = std::min(n, buffer_.size() - used_);
    std::memcpy(&buffer_[used_], s, piece);
    used_ += piece;
    s += piece;
    n -= piece;
  }
}

void writer::put_escaped(std::string_view s) {
  while (!s.empty()) {
    const size_t piece = std::min(s.size(), piece_max);
    room(escaped_room(piece));
    char* const at = &buffer_[used_];
    used_ += static_cast<size_t>(escape(at, s.data(), piece) - at);
    s.remove_prefix(piece);
  }
}

void writer::put_quoted_line(std::string_view s) {
  put("\"", 1);
  put_escaped(s);
  put("\"\n", 2);
}

void writer::put_string(std::string_view keyword, std::string_view s) {
  put(keyword.data(), keyword.size());
  if (!is_split(s)) {
    put(" ", 1);
    put_quoted_line(s);
    return;
  }
  put(" \"\"\n", 4);
  while (!s.empty()) {
    const size_t lf = s.find('\n');
    const size_t piece = lf == std::string_view::npos ? s.size() : lf + 1;
    if (begins_note(s.data(), piece)) {
      put("\"_\"\n", 4);
      put_quoted_line(s.substr(1, piece - 1));
    } else {
      put_quoted_line(s.substr(0, piece));
    }
    s.remove_prefix(piece);
  }
}

void writer::put_comment_lines(std::string_view mark, std::string_view text) {
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    const std::string_view line = text.substr(0, lf);
    put(mark.data(), mark.size());
    if (!line.empty()) {
      put(" ", 1);
      put(line.data(), line.size());
    }
    put("\n", 1);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
}

void writer::write_header(const header& h) {
  for (const std::string& line : h.comments) {
    if (line.empty())
      put("#\n", 2);
    else
      put_comment_lines("#", line);
  }
  put("msgid \"\"\nmsgstr \"\"\n", 19);
  for (const auto& [name, value] : h.fields) {
    put("\"", 1);
    put_escaped(name);
    put(": ", 2);
    put_escaped(value);
    put("\\n\"\n", 4);
  }
}

void writer::write_message(const message& m) {
  static constexpr char fuzzy_line[] = "#, fuzzy\n";
  const size_t most = 1 + comment_room(2, m.comments.size()) + comment_room(2, m.reference.size()) +
                      (sizeof fuzzy_line - 1) + string_room(7, m.context.size()) +
                      string_room(5, m.id.size()) + string_room(6, m.str.size());
  if (most <= buffer_.size()) {
    room(most);
    char* out = &buffer_[used_];
    *out++ = '\n';
    out = comment_lines_at(out, "#.", m.comments);
    if (!m.reference.empty()) out = comment_lines_at(out, "#:", m.reference);
    if (m.fuzzy) {
      std::memcpy(out, fuzzy_line, sizeof fuzzy_line - 1);
      out += sizeof fuzzy_line - 1;
    }
    if (!m.context.empty()) out = string_at(out, "msgctxt", m.context);
    out = string_at(out, "msgid", m.id);
    out = string_at(out, "msgstr", m.str);
    used_ = static_cast<size_t>(out - buffer_.data());
    return;
  }
  put("\n", 1);
  put_comment_lines("#.", m.comments);
  if (!m.reference.empty()) put_comment_lines("#:", m.reference);
  if (m.fuzzy) put(fuzzy_line, sizeof fuzzy_line - 1);
  if (!m.context.empty()) put_string("msgctxt", m.context);
  put_string("msgid", m.id);
  put_string("msgstr", m.str);
}

bool writer::finish() {
  flush();
  return !failed_;
}

}  // namespace po
