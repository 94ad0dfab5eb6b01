// The code page's 32 bytes from 0x80 to 0x9F are the only ones whose character is not the
// byte's own number; the table holds them, the five undefined ones as their own number.
#include "charset/windows_1252.h"

namespace charset {
namespace {

constexpr char32_t high_controls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

}  // namespace

char32_t windows_1252_char(unsigned char b) {
  return b >= 0x80 && b < 0xA0 ? high_controls[b - 0x80] : char32_t{b};
}

int windows_1252_byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (high_controls[i] == c) return 0x80 + i;
  return -1;
}

}  // namespace charset
