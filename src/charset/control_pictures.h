// The control pictures that a PO file holds in place of the control bytes 0x07, 0x08, 0x0B
// and 0x0C. gettext's tools rewrite those bytes as the escapes \a, \b, \v and \f, which
// Python's PO libraries (polib, the Translate Toolkit) read as a backslash and a letter, so
// that a text holding one would change on its way through a translator's tools. A picture
// (U+2407 BELL, U+2408 BACKSPACE, U+240B VERTICAL TABULATION, U+240C FORM FEED) is a plain
// character to every tool, and maps back to its byte exactly.
#pragma once

namespace charset {

constexpr bool is_pictured_control(char32_t c) { return c == 0x07 || c == 0x08 || c == 0x0B || c == 0x0C; }
constexpr char32_t control_picture(char32_t control) { return 0x2400 + control; }
constexpr bool is_control_picture(char32_t c) { return c >= 0x2400 && is_pictured_control(c - 0x2400); }

}  // namespace charset
