// The PO writer: each string quoted and escaped through a byte table, copied into one
// buffer of fixed size that is handed to the sink whenever it fills, so that a catalog of
// any size costs no allocation past the first.
#include "po/po_writer.h"

#include <algorithm>
#include <cstring>

namespace po {
namespace {

// The size of the blocks handed to the sink.
constexpr size_t block_size = size_t{1} << 20;

// What follows the backslash for each byte that PO escapes; 0 for a byte written as it is.
// Other control bytes stay raw: every reader takes them as themselves, while an octal or
// hex escape is not read alike by all.
struct escape_table {
  char after_backslash[256];
};

constexpr escape_table make_table() {
  escape_table t{};
  t.after_backslash[static_cast<unsigned char>('\\')] = '\\';
  t.after_backslash[static_cast<unsigned char>('"')] = '"';
  t.after_backslash[static_cast<unsigned char>('\n')] = 'n';
  t.after_backslash[static_cast<unsigned char>('\t')] = 't';
  t.after_backslash[static_cast<unsigned char>('\r')] = 'r';
  return t;
}

constexpr escape_table escapes = make_table();

inline char escape_of(char c) { return escapes.after_backslash[static_cast<unsigned char>(c)]; }

}  // namespace

writer::writer(platform::byte_sink& out) : out_(out), buffer_(block_size, '\0') {}

void writer::flush() {
  if (used_ > 0 && !failed_ && !out_.write(buffer_.data(), used_)) failed_ = true;
  used_ = 0;
}

void writer::put(const char* s, size_t n) {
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
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p < end) {
    const char* run = p;
    while (run < end && escape_of(*run) == 0) ++run;
    put(p, static_cast<size_t>(run - p));
    if (run == end) break;
    const char pair[2] = {'\\', escape_of(*run)};
    put(pair, 2);
    p = run + 1;
  }
}

void writer::put_quoted_line(std::string_view s) {
  put("\"", 1);
  put_escaped(s);
  put("\"\n", 2);
}

void writer::put_string(std::string_view keyword, std::string_view s) {
  put(keyword.data(), keyword.size());
  // A line break before the last byte: "" on the keyword's line, then a line for each
  // piece up to and including a line break, as gettext's own tools lay such a text out.
  const size_t first_lf = s.empty() ? std::string_view::npos : s.substr(0, s.size() - 1).find('\n');
  if (first_lf == std::string_view::npos) {
    put(" ", 1);
    put_quoted_line(s);
    return;
  }
  put(" \"\"\n", 4);
  while (!s.empty()) {
    const size_t lf = s.find('\n');
    const size_t piece = lf == std::string_view::npos ? s.size() : lf + 1;
    put_quoted_line(s.substr(0, piece));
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
  put("\n", 1);
  put_comment_lines("#.", m.comments);
  if (!m.reference.empty()) put_comment_lines("#:", m.reference);
  if (!m.context.empty()) put_string("msgctxt", m.context);
  put_string("msgid", m.id);
  put_string("msgstr", m.str);
}

bool writer::finish() {
  flush();
  return !failed_;
}

}  // namespace po
