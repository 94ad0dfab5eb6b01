// Writing a PO file (a gettext catalog): its header, then one message after another, each
// with its comments, reference, context, source and translation, in UTF-8 with LF line
// ends. It knows nothing of the LOC format: the texts come to it as UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/byte_io.h"

namespace po {

// One message. Every text is UTF-8; none may hold U+0000 or U+0004 (gettext joins a
// message's context to its source with U+0004, and its tools refuse a file that holds it),
// nor a control picture that is to read back as itself.
struct message {
  std::string_view comments;   // the "#." lines' texts, each ended by LF (empty: none)
  std::string_view reference;  // the "#:" line's text (empty: none)
  std::string_view context;    // msgctxt (empty: none)
  std::string_view id;         // msgid: not empty
  std::string_view str;        // msgstr: empty while untranslated
  bool fuzzy = false;          // a "#, fuzzy" line: the translation is still to be checked
};

// The header: "#" comment lines, then the entry whose msgid is empty and whose msgstr holds
// the fields, each "Name: value" and a line break.
struct header {
  std::vector<std::string> comments;                        // each line's text after "# "
  std::vector<std::pair<std::string, std::string>> fields;  // in order
};

class writer {
 public:
  // Writes into `out` in blocks of 1 MiB (the last one shorter).
  explicit writer(platform::byte_sink& out);
  writer(const writer&) = delete;
  writer& operator=(const writer&) = delete;

  // The header, at the start of the file: each comment as "# " and its text (a bare "#"
  // for an empty one), then msgid "", msgstr "" and one line "Name: value\n" per field.
  void write_header(const header& h);
  // A message, after an empty line: a "#." line for each line of its comments, the "#:"
  // line and msgctxt where they are not empty, then msgid and msgstr (msgstr "" while
  // untranslated). A string is escaped as PO writes it (\\ \" \n \t \r), the bytes 0x07,
  // 0x08, 0x0B and 0x0C as their control pictures U+2407, U+2408, U+240B and U+240C, any
  // other byte as it is; a string holding a line break before its last byte, or beginning
  // "_:", is written as "" followed by one line for each piece up to and including a line
  // break, a piece beginning "_:" as a line "_" and a line of the rest (so that no line
  // begins "_:", which the Translate Toolkit reads as a context note). Comments and the
  // reference are written as they are, so they must hold no CR.
  void write_message(const message& m);

  // Writes what is still held. False if any write into `out` failed; nothing is handed to
  // `out` after its first failure.
  [[nodiscard]] bool finish();

 private:
  void flush();
  void room(size_t n);  // flushes unless n more bytes fit (n <= the block size)
  void put(const char* s, size_t n);
  void put_escaped(std::string_view s);
  void put_quoted_line(std::string_view s);
  void put_string(std::string_view keyword, std::string_view s);
  void put_comment_lines(std::string_view mark, std::string_view text);

  platform::byte_sink& out_;
  std::string buffer_;  // of the block size; the first used_ bytes are held
  size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace po
