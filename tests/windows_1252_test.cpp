// Windows-1252 against a table of its own, written out here: every byte's character, every
// such character's byte, and the characters that have no byte.
#include "charset/windows_1252.h"

#include <gtest/gtest.h>

namespace {

// The characters of the bytes 0x80 to 0x9F; the five that the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) as the characters of their own number.
constexpr char32_t from_0x80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80 to 0x87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88 to 0x8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90 to 0x97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98 to 0x9F
};

char32_t expected_char(unsigned b) { return b >= 0x80 && b < 0xA0 ? from_0x80[b - 0x80] : char32_t{b}; }

TEST(windows_1252, every_byte_is_its_character_and_back) {
  for (unsigned b = 0; b < 256; ++b) {
    const char32_t c = expected_char(b);
    EXPECT_EQ(charset::windows_1252_char(static_cast<unsigned char>(b)), c) << "byte " << b;
    EXPECT_EQ(charset::windows_1252_byte(c), static_cast<int>(b)) << "byte " << b;
  }
}

TEST(windows_1252, characters_without_a_byte) {
  // The code points 0x80 to 0x9F whose bytes show other characters.
  for (char32_t c = 0x80; c < 0xA0; ++c) {
    const bool undefined = c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
    EXPECT_EQ(charset::windows_1252_byte(c), undefined ? static_cast<int>(c) : -1) << "U+" << std::hex << c;
  }
  for (const char32_t c : {0x100u, 0x141u, 0x2017u, 0x20ADu, 0xFFFDu, 0xD83Du, 0x1F601u, 0x110000u})
    EXPECT_EQ(charset::windows_1252_byte(c), -1) << "U+" << std::hex << c;
}

}  // namespace
