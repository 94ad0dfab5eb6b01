// How a character becomes the bytes of a LOC text, and what the extractor reads back of
// them: one Windows-1252 byte for a codes text; one UTF-16 unit, low byte first, for a
// sub-directory text, of which the extractor shows the low byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "loc/layout.h"

namespace loc {

// Why a character cannot be stored.
enum class char_fault {
  none,
  zero,           // the zero character ends every text
  no_byte,        // a codes text: no Windows-1252 byte shows it; either kind: not a
                  // Unicode character at all (a surrogate, which only a pair of units
                  // makes into a character, or above U+10FFFF)
  zero_low_byte,  // a sub-directory text: its UTF-16 unit (or one of a surrogate pair's
                  // units) has a zero low byte, which ends the text for every reader
  noncharacter,   // a sub-directory text: U+FFFE or U+FFFF, noncharacters that XML does
                  // not allow, refused from a PO file as they are from the XML
};

struct encoded {
  char_fault fault = char_fault::none;
  char32_t bad = 0;    // the first character that cannot be stored
  std::size_t at = 0;  // its index in the text
};

// The bytes of a text of `kind` holding the characters of `utf8`, well-formed UTF-8 (as a PO
// file's reader has checked it), decoded and encoded in one pass and appended to `out`,
// without what ends the text; the first character that cannot be stored, if any (its
// index counting code points), with `out` then holding the bytes before it. A character
// above U+FFFF in a sub-directory text takes a surrogate pair, two units.
[[nodiscard]] encoded append_utf8_text(text_kind kind, std::string_view utf8, std::string& out);

// A text as a LOC file stores it, `size` characters of `kind` from `at`, and what the
// extractor shows of it: the byte the walk reads of each character (char_size apart), as
// its Windows-1252 character.
struct stored_text {
  const unsigned char* at = nullptr;
  std::size_t size = 0;
  text_kind kind = text_kind::bytes;

  unsigned char shown(std::size_t i) const { return at[i * static_cast<std::size_t>(char_size(kind))]; }
};

// The text of the entry whose text starts at `text_at` and has `size` characters, in `file`.
inline stored_text stored_text_of(const char* file, text_kind kind, int32_t text_at, uint32_t size) {
  return {reinterpret_cast<const unsigned char*>(file) + text_at, size, kind};
}

// A text's characters encoded as they come, a piece at a time, straight after the bytes that
// `out` holds, and compared on the way with what the extractor shows of the entry's old
// text: the one pass that a changed text takes from the XML to its LOC bytes, with no copy
// of its characters. While every character is the old one at its place, none is written:
// a text left as it was costs no bytes, and one that differs has its first characters
// written from the old text's bytes when it does. Once a character cannot be stored,
// nothing more is written, but the characters are still counted and compared.
class text_encoder {
 public:
  text_encoder(std::string& out, text_kind kind, const stored_text& old)
      : out_(out), kind_(kind), old_(old), start_(out.size()) {}

  // The most bytes put asks of `out` for each character it is given, before it cuts `out`
  // back to what they took.
  static constexpr std::size_t most_per_char = 4;

  // Takes the first n characters of the old text, found so by a quicker look, none of them a
  // CR. Requires: nothing taken yet, and n at most the old text's size.
  void take_old(std::size_t n) { count_ = n; }
  // Takes the next n characters.
  void put(const char32_t* chars, std::size_t n);
  // Takes the next n characters, none of them a CR, each the Windows-1252 character of its
  // byte: the runs that make up most of a text, taken without a look at each character.
  void put_bytes(const unsigned char* bytes, std::size_t n);

  // Whether the characters are what the extractor shows of the old text, or differ from it
  // only in their line ends, as a tool that rewrites the XML leaves them: an XML parser
  // reads the extractor's CR CR LF (a text's CR LF) as two LFs and any lone CR as LF, so
  // both read with every CR as LF are equal; a conversion to LF line ends takes a CR off
  // each CR LF, so both read without their CRs are equal.
  bool shows_old() const;
  // Writes the characters still owed: those taken while they were the old text's. Once it
  // is done, `out` holds the text's bytes from start(), or those before fault()'s character.
  void finish();
  // The first character that cannot be stored, if any.
  const encoded& fault() const { return fault_; }
  // Where the text's bytes start in `out`.
  std::size_t start() const { return start_; }

 private:
  void compare(const char32_t* chars, std::size_t n);
  void store(const char32_t* chars, std::size_t n);
  void store_bytes(const unsigned char* bytes, std::size_t n);
  // How many of the n characters (as `shown` gives the i-th) are the old text's at their
  // places, from the first on.
  template <class Shown>
  std::size_t old_ones(std::size_t n, Shown shown) const;
  void end_of_old_ones(std::size_t taken);

  std::string& out_;
  const text_kind kind_;
  const stored_text old_;
  const std::size_t start_;
  std::size_t count_ = 0;   // characters taken
  bool old_so_far_ = true;  // every character taken is the old one at its place, none a CR;
                            // none is written yet
  // The two ways shows_old takes the characters as the old text's, still open: each
  // character as the old one at its place, CR and LF alike; and all but the CRs as all but
  // the old text's CRs, with a CR in either.
  bool same_as_lf_ = true;
  bool same_without_crs_ = true;
  std::size_t old_at_ = 0;  // the old character the next one without a CR is compared with
  bool saw_cr_ = false;     // a CR in either, so far
  encoded fault_;
};

// What the extractor shows of a text of `kind` whose bytes an encoder gave: the bytes
// themselves for a codes text, the first byte of each pair for a sub-directory text.
void reduce_text(text_kind kind, std::string_view bytes, std::string& out);

}  // namespace loc
