// A text's characters as LOC bytes of either kind, the characters that cannot be stored, and
// what the extractor shows of the bytes.
#include "loc/text_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "case_name.h"
#include "charset/windows_1252.h"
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
    // U+FFFE and U+FFFF, which XML does not allow, from either route; U+FFFD beside them is
    // a character like any other.
    {"pairs_ufffd", text_kind::pairs, U"\uFFFD", "\xFD\xFF", char_fault::none, 0, "\xFD"},
    {"pairs_ufffe", text_kind::pairs, U"a\uFFFE", std::string("a\0", 2), char_fault::noncharacter, 1},
    {"pairs_uffff", text_kind::pairs, U"\uFFFFb", "", char_fault::noncharacter, 0},
    {"codes_ufffe_has_no_byte", text_kind::bytes, U"a\uFFFE", "a", char_fault::no_byte, 1},
};

class encode : public testing::TestWithParam<encode_case> {};

TEST_P(encode, gives_the_bytes_or_the_first_fault) {
  const encode_case& c = GetParam();
  std::string out;
  loc::text_encoder encoder(out, c.kind, loc::stored_text{});
  encoder.put(c.chars.data(), c.chars.size());
  encoder.finish();
  const loc::encoded e = encoder.fault();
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
// three bytes, which a PO file's reader refuses before), after bytes the string holds
// already: the same bytes after them, the same fault at the same character.
TEST_P(encode, from_utf8_gives_the_same) {
  const encode_case& c = GetParam();
  std::string out = "held";
  const loc::encoded e = loc::append_utf8_text(c.kind, loc_test::utf8_of(c.chars), out);
  EXPECT_EQ(e.fault, c.fault);
  EXPECT_EQ(out, "held" + c.bytes);
  if (c.fault != char_fault::none) {
    EXPECT_EQ(e.at, c.at);
    EXPECT_EQ(e.bad, c.chars[c.at]);
  }
}

// The same characters given to a text_encoder a piece at a time, after bytes the string
// holds already: the same bytes after them, the same fault at the same character, whatever
// the pieces.
TEST_P(encode, a_piece_at_a_time_gives_the_same) {
  const encode_case& c = GetParam();
  for (const size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{1000}}) {
    SCOPED_TRACE(piece);
    std::string out = "held";
    const loc::stored_text old{};
    loc::text_encoder encoder(out, c.kind, old);
    for (size_t i = 0; i < c.chars.size(); i += piece)
      encoder.put(c.chars.data() + i, std::min(piece, c.chars.size() - i));
    encoder.finish();
    EXPECT_EQ(encoder.start(), 4u);
    EXPECT_EQ(out, "held" + c.bytes);
    EXPECT_EQ(encoder.fault().fault, c.fault);
    if (c.fault != char_fault::none) {
      EXPECT_EQ(encoder.fault().at, c.at);
      EXPECT_EQ(encoder.fault().bad, c.chars[c.at]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(text_bytes, encode, testing::ValuesIn(encode_cases), loc_test::case_name());

// Whether `chars` show `text` with line ends read either way, told of the whole text at
// once: the rule written plainly, against which the encoder's answer, a piece at a time, is
// checked. Equal with every CR read as LF; or, with a CR in either, equal without the CRs.
bool shows_whole(const std::u32string& chars, const loc::stored_text& text) {
  std::u32string old;
  for (size_t k = 0; k < text.size; ++k) old += charset::windows_1252_char(text.shown(k));
  const auto as_lf = [](std::u32string s) {
    std::replace(s.begin(), s.end(), U'\r', U'\n');
    return s;
  };
  const auto without_crs = [](std::u32string s) {
    s.erase(std::remove(s.begin(), s.end(), U'\r'), s.end());
    return s;
  };
  const bool crs = chars.find(U'\r') != std::u32string::npos || old.find(U'\r') != std::u32string::npos;
  return as_lf(chars) == as_lf(old) || (crs && without_crs(chars) == without_crs(old));
}

// Whether the characters an encoder is given are what the extractor shows of the old text,
// line ends read either way, told a piece at a time as shows_whole tells it of the whole
// text; and when they are not, the text's bytes, as append_utf8_text gives them. The pieces come as
// characters, or as bytes where each is a Windows-1252 byte and none a CR, as the XML's runs
// of plain bytes do.
TEST(text_encoder, tells_the_old_text_shown_as_the_whole_text_does) {
  const std::u32string texts[] = {U"",
                                  U"A",
                                  U"A\u20AC\r\n",
                                  U"A\u20AC\n\n",
                                  U"A\u20AC\r",
                                  U"A\u20AC\n",
                                  U"A\u20AC\r\nx",
                                  U"\r\rA\u20AC",
                                  U"A\u20AC",
                                  U"\u0141\u20AC\r\n",
                                  U"A\r\u20AC\r",
                                  U"B\u20AC\r\n",
                                  U"A\u20AC\u00FF",
                                  U"A\u20ACz",
                                  U"A\u0178",
                                  U"A\u20AC\u0100",
                                  U"A\u20AC\r\n\u00E9\u2122"};
  const std::string olds[] = {"", "A\x80\r\n", "A\x80", "\rA\x80\r", "A\x80\n\n", "A\x80\r\n\xE9\x99"};
  for (const text_kind kind : {text_kind::bytes, text_kind::pairs}) {
    for (const std::string& o : olds) {
      std::string bytes;  // each byte of the old text, as the first of a pair in a two-byte text
      for (char b : o) bytes += kind == text_kind::bytes ? std::string(1, b) : std::string{b, '\x01'};
      const loc::stored_text old =
          loc::stored_text_of(bytes.data(), kind, 0, static_cast<uint32_t>(o.size()));
      for (const std::u32string& chars : texts) {
        const bool expected = shows_whole(chars, old);
        std::string encoded;
        const loc::encoded fault = loc::append_utf8_text(kind, loc_test::utf8_of(chars), encoded);
        for (const size_t piece : {size_t{1}, size_t{2}, size_t{10}}) {
          for (const bool as_bytes : {false, true}) {
            std::string out = "held";
            loc::text_encoder encoder(out, kind, old);
            for (size_t i = 0; i < chars.size(); i += piece) {
              const std::u32string part = chars.substr(i, piece);
              std::string part_bytes;
              for (char32_t c : part) {
                const int b = c == U'\r' ? -1 : charset::windows_1252_byte(c);
                if (b > 0) part_bytes.push_back(static_cast<char>(b));
              }
              if (as_bytes && part_bytes.size() == part.size()) {
                encoder.put_bytes(reinterpret_cast<const unsigned char*>(part_bytes.data()),
                                  part_bytes.size());
              } else {
                encoder.put(part.data(), part.size());
              }
            }
            const std::string trace = loc_test::utf8_of(chars) + " against " + std::to_string(o.size()) +
                                      " bytes, pieces of " + std::to_string(piece) +
                                      (as_bytes ? " as bytes" : "");
            EXPECT_EQ(encoder.shows_old(), expected) << trace;
            if (expected) continue;
            encoder.finish();
            EXPECT_EQ(out, "held" + encoded) << trace;
            EXPECT_EQ(encoder.fault().fault, fault.fault) << trace;
            EXPECT_EQ(encoder.fault().at, fault.at) << trace;
          }
        }
      }
    }
  }
}

}  // namespace
