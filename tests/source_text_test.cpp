// A text as a PO message shows it, on a table of texts of both kinds: runs long enough for
// eight bytes (four units) at a time and short ones, U+0004 anywhere in a run, bytes above
// 0x7F, surrogate pairs and lone halves, and a two-byte text whose last pair the end of the
// file cuts. The expected UTF-8 is written out here, not computed.
#include "loc/source_text.h"

#include <gtest/gtest.h>

#include <string>

#include "case_name.h"

namespace {

struct shown_case {
  const char* name;
  loc::text_kind kind;
  std::string bytes;  // the whole file: the text at offset 0
  uint32_t size;      // its characters
  std::string utf8;
  bool replaced;
  bool eot;
};

void PrintTo(const shown_case& c, std::ostream* os) { *os << c.name; }

class show_text : public testing::TestWithParam<shown_case> {};

TEST_P(show_text, gives_the_whole_text_in_utf8) {
  const shown_case& c = GetParam();
  loc::entry_place entry;
  entry.text_at = 0;
  entry.size = c.size;
  std::string buffer(100, 'x');  // a buffer used before keeps nothing of it
  const loc::shown_text s = loc::show_text(c.bytes.data(), c.bytes.size(), c.kind, entry, buffer);
  EXPECT_EQ(std::string(s.text), c.utf8);
  EXPECT_EQ(s.replaced, c.replaced);
  EXPECT_EQ(loc::holds_eot(c.bytes.data(), c.bytes.size(), c.kind, entry), c.eot);
}

using loc::text_kind;
const std::string pairs_abcdefgh("a\0b\0c\0d\0e\0f\0g\0h\0", 16);

INSTANTIATE_TEST_SUITE_P(
    source_text, show_text,
    testing::Values(
        shown_case{"codes_ascii_run", text_kind::bytes, "Options and more", 16, "Options and more", false,
                   false},
        shown_case{"codes_eot_in_a_run", text_kind::bytes,
                   "abc\x04"
                   "defgh",
                   9,
                   "abc\x04"
                   "defgh",
                   false, true},
        shown_case{"codes_eot_last", text_kind::bytes, "abcdefgh\x04", 9, "abcdefgh\x04", false, true},
        shown_case{"codes_high_bytes", text_kind::bytes, "caf\xE9 \x80\x81\x9F\xFF", 9,
                   "caf\xC3\xA9 \xE2\x82\xAC\xC2\x81\xC5\xB8\xC3\xBF", false, false},
        shown_case{"codes_run_then_a_high_byte", text_kind::bytes, "abcdefgh\xE9xyz", 12,
                   "abcdefgh\xC3\xA9xyz", false, false},
        shown_case{"codes_text_shorter_than_the_file", text_kind::bytes, "abcdefghij", 3, "abc", false,
                   false},
        shown_case{"pairs_ascii_run", text_kind::pairs, pairs_abcdefgh, 8, "abcdefgh", false, false},
        shown_case{"pairs_run_then_a_unit_beyond_ascii", text_kind::pairs,
                   std::string("a\0b\0c\0d\0\xAC\x20", 10), 5, "abcd\xE2\x82\xAC", false, false},
        shown_case{"pairs_second_bytes_kept", text_kind::pairs,
                   std::string("A\x01"
                               "B\0C\0D\0",
                               8),
                   4,
                   "\xC5\x81"
                   "BCD",
                   false, false},
        shown_case{"pairs_eot_in_a_run", text_kind::pairs, std::string("a\0\x04\0c\0d\0e\0", 10), 5,
                   "a\x04"
                   "cde",
                   false, true},
        shown_case{"pairs_04_with_a_second_byte_is_another_character", text_kind::pairs,
                   std::string("a\0\x04\x01"
                               "c\0d\0",
                               8),
                   4,
                   "a\xC4\x84"
                   "cd",
                   false, false},
        shown_case{"pairs_surrogate_pair", text_kind::pairs, std::string("=\xD8\x01\xDEz\0", 6), 3,
                   "\xF0\x9F\x98\x81"
                   "z",
                   false, false},
        shown_case{"pairs_lone_high_surrogate", text_kind::pairs, std::string("=\xD8z\0", 4), 2,
                   "\xEF\xBF\xBDz", true, false},
        shown_case{"pairs_lone_low_surrogate_last", text_kind::pairs, std::string("z\0\x01\xDE", 4), 2,
                   "z\xEF\xBF\xBD", true, false},
        shown_case{"pairs_last_second_byte_past_the_end", text_kind::pairs, std::string("a\0b\0c\0d", 7), 4,
                   "abcd", false, false},
        shown_case{"pairs_eot_last_and_cut", text_kind::pairs, std::string("a\0b\0c\0\x04", 7), 4, "abc\x04",
                   false, true}),
    loc_test::case_name());

}  // namespace
