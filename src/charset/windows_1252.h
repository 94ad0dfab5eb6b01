// Windows-1252, the character set in which the game's texts are shown: each of its 256
// bytes as a Unicode character, and back. The five bytes that the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the characters of the same number, so
// that every byte has a character and every such character one byte.
#pragma once

#include <cstdint>

namespace charset {

// The character that byte `b` shows in Windows-1252.
char32_t windows_1252_char(unsigned char b);

// The byte that shows character `c` in Windows-1252, or -1 if no byte does.
int windows_1252_byte(char32_t c);

}  // namespace charset
