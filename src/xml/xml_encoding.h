// The encoding of the extractor's XML as its bytes tell it: the byte-order marks, UTF-16
// converted to UTF-8 for the parse, UTF-16 without a mark told apart, and the checks of
// the UTF-8 and ASCII bytes.
#pragma once

#include <cstddef>
#include <memory>

#include "report/problems.h"
#include "xml/extracted_xml.h"

namespace xml {

enum class byte_order_mark { none, utf8, utf16 };

// The byte-order mark that the n bytes at u start with.
byte_order_mark byte_order_mark_of(const unsigned char* u, std::size_t n);

// The UTF-16 text after the byte-order mark of the `size` bytes in `buffer`, in the byte
// order that the mark says, converted to UTF-8 in a new buffer that replaces it, `size`
// then its bytes. Refused, with the problem added on the line where it stands, at a
// surrogate without its pair, at U+FFFE or U+FFFF, and at an odd number of bytes;
// out_of_memory when the UTF-8 may not fit in the `room` beside the file.
load_status utf16_to_utf8(std::unique_ptr<char[]>& buffer, std::size_t& size, std::size_t room,
                          report::problem_list& problems);

// Whether the n bytes at u begin as UTF-16 text without its byte-order mark, in either
// byte order: white space, then a '<' and the first character of a tag or declaration,
// each a unit whose other byte is zero. The line of that '<', or 0 when they do not. No
// file of single bytes begins so, since XML allows no zero byte.
std::size_t utf16_without_mark(const unsigned char* u, std::size_t n);

struct utf8_fault {
  bool ok = true;
  std::size_t at = 0;
  char32_t noncharacter = 0;  // U+FFFE or U+FFFF when that is what stands at `at`
};

// The first byte at or after `from` that does not belong to a valid UTF-8 sequence: a
// stray continuation byte, an overlong form, a surrogate, a code point beyond U+10FFFF,
// or a sequence that the file cuts; or that starts U+FFFE or U+FFFF.
utf8_fault check_utf8(const unsigned char* s, std::size_t n, std::size_t from);

// The first byte at or after `from` above 0x7F, or n.
std::size_t first_high_byte(const unsigned char* s, std::size_t n, std::size_t from);

}  // namespace xml
