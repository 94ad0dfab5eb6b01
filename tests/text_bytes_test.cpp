// A text's characters as LOC bytes of either kind, the characters that cannot be stored, and
// what the extractor shows of the bytes.
#include "loc/text_bytes.h"

#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "utf8_text.h"

namespace {

using loc::char_fault;
using loc::text_kind;

struct encode_case {
  const char* name;
  text_kind kind;
  std::u32string chars;
  std::string bytes;  // all of them, or those before the fault
  char_fault fault = char_fault::none;
  size_t at = 0;           // the fault's index
  std::string shown = {};  // what the extractor shows, when there is no fault
};

void PrintTo(const encode_case& c, std::ostream* os) { *os << c.name; }

const encode_case encode_cases[] = {
    {"codes_ascii", text_kind::bytes, U"Ab <&>", "Ab <&>", char_fault::none, 0, "Ab <&>"},
    {"codes_latin_and_high", text_kind::bytes, U"\u00E9\u20AC\u0178\u00FF", "\xE9\x80\x9F\xFF",
     char_fault::none, 0, "\xE9\x80\x9F\xFF"},
    {"codes_undefined_positions_as_themselves", text_kind::bytes, U"\u0081\u008D\u008F\u0090\u009D",
     "\x81\x8D\x8F\x90\x9D", char_fault::none, 0, "\x81\x8D\x8F\x90\x9D"},
    {"codes_no_byte", text_kind::bytes, U"ab\u0100c", "ab", char_fault::no_byte, 2},
    {"codes_no_byte_above_ffff", text_kind::bytes, U"\U0001F601", "", char_fault::no_byte, 0},
    {"codes_u0080_has_no_byte", text_kind::bytes, U"a\u0080", "a", char_fault::no_byte, 1},
    {"codes_high_surrogate", text_kind::bytes, std::u32string{U'a', 0xD83D, U'b'}, "a", char_fault::no_byte,
     1},
    {"codes_zero", text_kind::bytes, std::u32string(U"a\0b", 3), "a", char_fault::zero, 1},
    {"codes_empty", text_kind::bytes, U"", "", char_fault::none, 0, ""},
    {"pairs_low_byte_first", text_kind::pairs, U"A\u00E9\u20AC\u0101",
     std::string("A\0\xE9\0\xAC\x20\x01\x01", 8), char_fault::none, 0, "A\xE9\xAC\x01"},
    {"pairs_surrogate_pair", text_kind::pairs, U"\U0001F601", "\x3D\xD8\x01\xDE", char_fault::none, 0,
     "\x3D\x01"},
    {"pairs_unit_with_zero_low_byte", text_kind::pairs, U"ab\u0100", std::string("a\0b\0", 4),
     char_fault::zero_low_byte, 2},
    {"pairs_u0200", text_kind::pairs, U"\u0200", "", char_fault::zero_low_byte, 0},
    {"pairs_low_surrogate_with_zero_low_byte", text_kind::pairs, U"x\U0001F600", std::string("x\0", 2),
     char_fault::zero_low_byte, 1},
    {"pairs_high_surrogate_with_zero_low_byte", text_kind::pairs, U"\U00010001", "",
     char_fault::zero_low_byte, 0},
    {"pairs_high_surrogate_then_a_letter", text_kind::pairs, std::u32string{U'a', 0xD83D, U'b'},
     std::string("a\0", 2), char_fault::no_byte, 1},
    {"pairs_high_surrogate_then_a_high_surrogate", text_kind::pairs, std::u32string{0xD83D, 0xD83D}, "",
     char_fault::no_byte, 0},
    {"pairs_lone_low_surrogate", text_kind::pairs, std::u32string{0xDE01}, "", char_fault::no_byte, 0},
    {"pairs_above_unicode", text_kind::pairs, std::u32string{0x110000}, "", char_fault::no_byte, 0},
    {"pairs_zero", text_kind::pairs, std::u32string(U"\0", 1), "", char_fault::zero, 0},
};

class encode : public testing::TestWithParam<encode_case> {};

TEST_P(encode, gives_the_bytes_or_the_first_fault) {
  const encode_case& c = GetParam();
  std::string out = "left over";
  const loc::encoded e = loc::encode_text(c.kind, c.chars.data(), c.chars.size(), out);
  EXPECT_EQ(e.fault, c.fault);
  EXPECT_EQ(out, c.bytes);
  if (c.fault == char_fault::none) {
    std::string shown = "left over";
    loc::reduce_text(c.kind, out, shown);
    EXPECT_EQ(shown, c.shown);
  } else {
    EXPECT_EQ(e.at, c.at);
    EXPECT_EQ(e.bad, c.chars[c.at]);
  }
}

// The same characters given as UTF-8, as a PO file holds them (a surrogate written as its
// three bytes, which a PO file's reader refuses before): the same bytes, the same fault at
// the same character.
TEST_P(encode, from_utf8_gives_the_same) {
  const encode_case& c = GetParam();
  std::string out = "left over";
  const loc::encoded e = loc::encode_utf8_text(c.kind, loc_test::utf8_of(c.chars), out);
  EXPECT_EQ(e.fault, c.fault);
  EXPECT_EQ(out, c.bytes);
  if (c.fault != char_fault::none) {
    EXPECT_EQ(e.at, c.at);
    EXPECT_EQ(e.bad, c.chars[c.at]);
  }
}

INSTANTIATE_TEST_SUITE_P(text_bytes, encode, testing::ValuesIn(encode_cases), loc_test::case_name());

}  // namespace
