// The reader of an extractor's XML file as a translator gives it back: the file's encoding,
// its entities and character references, and the shape of its tree (the root "xml" with
// game="Vesk", "sub" elements with an "id", "string" elements with an "id" and a text).
// It yields the tables and their strings in file order, each text as Unicode characters,
// and knows nothing of the LOC format.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "report/problems.h"

namespace xml {

// How the file's characters are encoded, as its first bytes say.
enum class file_encoding {
  windows_1252,  // no byte-order mark and no declaration, or a declaration naming
                 // windows-1252 or ISO-8859-1 (or another name of them): each byte is its
                 // Windows-1252 character
  utf8,          // a UTF-8 byte-order mark, or a declaration naming UTF-8
  utf16,         // a UTF-16 byte-order mark (either byte order)
  ascii,         // a declaration naming US-ASCII: bytes below 0x80 alone
};

// A text of the file as it stands there, not yet decoded: a table's id, a string's id, or
// a string's content. Valid while its reader lives.
class text {
 public:
  text() = default;

 private:
  friend class extracted_xml;
  const void* node_ = nullptr;  // the attribute or element it belongs to
  bool attribute_ = false;
};

struct table_item {
  text name;             // the "id" of the "sub" element
  std::size_t line = 0;  // of its start tag
};

struct string_item {
  text id;               // the "id" of the "string" element
  text content;          // its text
  std::size_t line = 0;  // of its start tag
};

enum class load_status { ok, refused, out_of_memory };

// Takes a text's characters a piece at a time, as decode gives them.
class char_sink {
 public:
  static constexpr std::size_t most_at_once = 256;  // the longest piece

  virtual void put(const char32_t* chars, std::size_t n) = 0;
  // Takes n characters, none of them a CR, each the Windows-1252 character of its byte: the
  // bytes of the file that stand for themselves, most of every text, handed on as they are.
  virtual void put_bytes(const unsigned char* bytes, std::size_t n);

 protected:
  ~char_sink() = default;
};

class extracted_xml {
  struct state;

 public:
  extracted_xml();
  ~extracted_xml();
  extracted_xml(const extracted_xml&) = delete;
  extracted_xml& operator=(const extracted_xml&) = delete;

  // Takes the whole file, `size` bytes at `data`, and parses it in place. Returns refused,
  // with the problems added to `problems`, if the file is not the extractor's XML in shape:
  // an encoding other than these, UTF-16 without its byte-order mark, a byte-order mark and
  // a declaration that disagree, a declaration that XML does not take (in another case than
  // "<?xml", without its version first, a version other than 1.x, a standalone other than
  // yes or no, its attributes out of order), bytes not valid in its encoding (a zero byte
  // in any, U+FFFE and U+FFFF in UTF-8 and UTF-16), a file that is not well-formed (one
  // problem, where the parser stopped), a comment holding "--", a DOCTYPE, a processing
  // instruction, a declaration elsewhere than at the start, text or CDATA outside the
  // string elements that is not white space (any CDATA outside the root, a '>' after the
  // last tag), an element or attribute that the extractor does not write, a second
  // attribute, a '<' in an attribute value. Every shape problem of the file is added, in
  // file order; the others end the load at the first. Returns out_of_memory if the file
  // and the parser's memory would pass the ceiling of xml/pool_blocks.h (pool_room()).
  // Problems are phrased without the line and without a full stop, to be shown as
  // "Line N: <what>.".
  load_status load(std::unique_ptr<char[]> data, std::size_t size, report::problem_list& problems);

  file_encoding encoding() const;
  // The bytes of the file as it was parsed (converted to UTF-8 from UTF-16).
  std::size_t size() const;

  // The tables in file order, and the strings of each.
  class cursor {
   public:
    // Moves to the next table: false when there is none left.
    bool next_table(table_item& table);
    // Moves to the next string of the current table: false when it has none left.
    bool next_string(string_item& string);

   private:
    friend class extracted_xml;
    const state* owner_ = nullptr;
    const void* table_ = nullptr;   // the root until the first table, then the table
    const void* string_ = nullptr;  // the current string of the table
    bool started_ = false;
    bool strings_started_ = false;
    std::size_t line_hint_ = 0;  // where the search for the next node's line starts
  };
  // Requires: load() gave ok.
  cursor tables() const;

  // The characters of `t` into `out` (which it replaces): line ends read as the extractor
  // writes them (CR LF as LF, a lone LF as LF, a lone CR as CR), the five entities and
  // character references decoded, CDATA sections as they are, comments left out. In the
  // windows_1252 encoding each byte is its Windows-1252 character; a reference gives its
  // code point in every encoding. False, with the problem added to `problems` (on the
  // line of the reference), for what XML does not allow there: an undefined entity, an
  // '&' that starts no reference, a malformed reference, a reference to zero, to a
  // surrogate, to U+FFFE or U+FFFF or beyond Unicode, a "]]>" outside CDATA. A character
  // reference may have any number of leading zeros. `out`'s capacity is kept, so
  // decoding many texts into one string allocates only for the longest.
  bool decode(const text& t, std::u32string& out, report::problem_list& problems) const;
  // The same characters handed to `out` a few hundred at a time, so that a text of any
  // length is decoded in that much room; on false, those handed on before the problem are
  // to be discarded.
  bool decode(const text& t, char_sink& out, report::problem_list& problems) const;
  // The bytes `t` takes in the file as parsed (converted to UTF-8 from UTF-16): its
  // characters are at most as many.
  std::size_t raw_size(const text& t) const;

  // Whether `t` stands in the file exactly as the extractor writes the n bytes at `bytes`,
  // taken `stride` bytes apart (1; 2 for the first bytes of a two-byte text's pairs), so
  // that decode would give their Windows-1252 characters. Quick, without decoding; false
  // says only that decode must tell (another form of the same characters, such as a
  // character reference, a CDATA section or a byte above 0x7F in a UTF-8 file, is not
  // taken here).
  bool written_as(const text& t, const char* bytes, std::size_t n, std::size_t stride) const;

  // How much of a text stands as the extractor writes the first bytes of some: the
  // characters of those bytes, and the text's bytes that they take.
  struct written_start {
    std::size_t chars = 0;
    std::size_t bytes = 0;
    bool whole = false;  // all of the text, and all the bytes: written_as would say true
  };
  // The longest start of `t` that stands in the file as the extractor writes the first of
  // the n bytes at `bytes` (taken `stride` apart, as for written_as), none of them a CR;
  // nothing for a text that is not one piece of plain text (a CDATA section, a comment, an
  // attribute). The quick look that spares decode a text's start.
  written_start written_part(const text& t, const char* bytes, std::size_t n, std::size_t stride) const;
  // The characters of `t` after its start `from` (from written_part) to `out`, as decode
  // gives those of the whole text.
  bool decode(const text& t, const written_start& from, char_sink& out, report::problem_list& problems) const;

  // Whether the file, read byte for byte as Windows-1252 because it has neither a byte-order
  // mark nor a declaration, is also well-formed UTF-8 holding a multi-byte sequence: most
  // likely an editor's UTF-8 saved without a mark, whose accented letters the bytes reading
  // would turn into two or three characters each. Found out on the first call.
  bool unmarked_utf8() const;
  // Whether the text of `t`, as it stands in the file, holds a byte above 0x7F.
  bool holds_high_bytes(const text& t) const;

 private:
  std::unique_ptr<state> state_;
};

}  // namespace xml
