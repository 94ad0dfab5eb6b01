// The conversion of whole LOC files in memory: the magic check, the table walk and the
// text form together.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "case_name.h"
#include "extract.h"
#include "loc_builder.h"
#include "memory_io.h"
#include "worked_example.h"

namespace {

using loc_test::crlf_lines;
using loc_test::loc_bytes;
using loc_test::make_loc;

struct converted {
  outcome result;
  std::string text;
  int writes;
};

converted convert_bytes(const std::string& file) {
  loc_test::memory_source in(file);
  loc_test::string_sink out;
  const outcome result = convert(in, out);
  return {result, out.text, out.writes};
}

TEST(convert, worked_example_gives_290_bytes) {
  const std::string file = loc_test::worked_example();
  ASSERT_EQ(file.size(), 188u);
  const converted c = convert_bytes(file);
  ASSERT_EQ(c.result, outcome::success);
  EXPECT_EQ(c.text, loc_test::worked_example_xml);
  EXPECT_EQ(c.text.size(), 290u);
}

TEST(convert, empty_tables_give_55_bytes) {
  const converted c = convert_bytes(make_loc({}));
  ASSERT_EQ(c.result, outcome::success);
  EXPECT_EQ(c.text, crlf_lines({"<xml game=\"Vesk\">", "\t<sub id=\"codes\"> </sub>", "</xml>", ""}));
  EXPECT_EQ(c.text.size(), 55u);
}

// Codes (1,"A") and (2,"B"); sub-directory "EN" with (3,"C"). Its fields lie at:
//   20 subdirs, 24 strcodesbeg, 28 entry name, 44 subdiroffset,
//   52 codes nstrings, 60/64 and 68/72 codes entries, 76 "A", 78 "B",
//   80 sub nstrings, 88/92 sub entry, 96 the pairs C 0, 0 0; 100 bytes in all.
std::string base() { return make_loc({{1, "A"}, {2, "B"}}, {{"EN", {{3, "C"}}}}); }

std::string patched(size_t offset, int32_t v) { return loc_bytes().raw(base()).patch_i32(offset, v).str(); }

// Codes only: (1,"A"), (2,"Tail"), the last text ending the file without a zero byte.
std::string codes_text_to_end(bool last_entry_at_end) {
  std::string f = make_loc({{1, "A"}, {2, "Tail"}});
  f.pop_back();
  if (!last_entry_at_end) {  // swap the two text positions
    loc_bytes b;
    b.raw(f).patch_i32(40, 26).patch_i32(48, 24);
    f = b.str();
  }
  return f;
}

// The codes table's only text ends the file without a zero byte, and a directory entry
// (with an empty table placed before the codes table) follows in the walk.
std::string codes_text_to_end_with_directory() {
  loc_bytes b;
  b.raw("OLTX").byte(1).zeros(15).i32(1).i32(60 - 16);
  b.raw("EN").zeros(2).zeros(12).i32(52).zeros(4);
  b.i32(0).zeros(4);
  b.i32(1).zeros(4).i32(1).i32(16).raw("Tail");
  return b.str();
}

// Two directory entries whose `subdiroffset` is the same.
std::string two_entries_one_table() {
  const std::string f = make_loc({}, {{"A", {{5, "Hi"}}}, {"B", {}}});
  int32_t first = 0;
  for (int i = 3; i >= 0; --i) first = first << 8 | static_cast<uint8_t>(f[44 + i]);
  return loc_bytes().raw(f).patch_i32(68, first).str();
}

std::string codes_lines(std::initializer_list<std::string> strings) {
  std::string s = crlf_lines({"<xml game=\"Vesk\">", "\t<sub id=\"codes\">"});
  for (const std::string& line : strings) s += "\t\t" + line + "\r\n";
  return s + crlf_lines({"\t</sub>"});
}

struct valid_case {
  const char* name;
  std::string file;
  std::string text;
};

const std::string base_codes = codes_lines({"<string id=\"1\">A</string>", "<string id=\"2\">B</string>"});
const std::string en_sub = crlf_lines({"\t<sub id=\"EN\">", "\t\t<string id=\"3\">C</string>", "\t</sub>"});
const std::string tail = crlf_lines({"</xml>", ""});

const valid_case valid_cases[] = {
    {"base", base(), base_codes + en_sub + tail},
    {"last_codes_text_may_run_to_the_end", codes_text_to_end(true),
     codes_lines({"<string id=\"1\">A</string>", "<string id=\"2\">Tail</string>"}) + tail},
    {"final_pair_zero_as_last_byte", base().substr(0, 99), base_codes + en_sub + tail},
    {"pair_0_1_ends_text", loc_bytes().raw(base()).patch_i32(96, 0x01000043).str(),
     base_codes + en_sub + tail},
    {"pair_0_1_first", loc_bytes().raw(base()).patch_i32(96, 0x00000100).str(),
     base_codes + crlf_lines({"\t<sub id=\"EN\">", "\t\t<string id=\"3\"/>", "\t</sub>"}) + tail},
    {"negative_subdirs", patched(20, -1), base_codes + tail},
    {"negative_codes_count", patched(52, -5),
     crlf_lines({"<xml game=\"Vesk\">", "\t<sub id=\"codes\"> </sub>"}) + en_sub + tail},
    {"four_byte_name_and_empty_name", make_loc({}, {{"ABCD", {}}, {"", {}}}),
     crlf_lines({"<xml game=\"Vesk\">", "\t<sub id=\"codes\"> </sub>", "\t<sub id=\"ABCD\"> </sub>",
                 "\t<sub id=\"\"> </sub>"}) +
         tail},
    {"ids_zero_and_extremes", make_loc({{0, ""}, {INT32_MIN, "x"}, {INT32_MAX, "y"}}),
     codes_lines({"<string id=\"0\"/>", "<string id=\"-2147483648\">x</string>",
                  "<string id=\"2147483647\">y</string>"}) +
         tail},
    {"two_entries_share_a_table", two_entries_one_table(),
     crlf_lines({"<xml game=\"Vesk\">", "\t<sub id=\"codes\"> </sub>", "\t<sub id=\"A\">",
                 "\t\t<string id=\"5\">Hi</string>", "\t</sub>", "\t<sub id=\"B\">",
                 "\t\t<string id=\"5\">Hi</string>", "\t</sub>"}) +
         tail},
};

void PrintTo(const valid_case& c, std::ostream* os) { *os << c.name; }

class valid_file : public testing::TestWithParam<valid_case> {};

TEST_P(valid_file, converts_exactly) {
  const converted c = convert_bytes(GetParam().file);
  ASSERT_EQ(c.result, outcome::success);
  EXPECT_EQ(c.text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(convert, valid_file, testing::ValuesIn(valid_cases), loc_test::case_name());

struct malformed_case {
  const char* name;
  std::string file;
};

const malformed_case malformed_cases[] = {
    {"empty_file", ""},
    {"magic_cut", "OLTX"},
    {"magic_lower_case", "oltx" + base().substr(4)},
    {"version_byte_2", "OLTX\x02" + base().substr(5)},
    {"magic_only", std::string("OLTX\x01", 5)},
    {"header_cut_in_strcodesbeg", base().substr(0, 26)},
    {"codes_table_beyond_end", patched(24, 1000)},
    {"codes_table_position_negative", patched(24, -17)},
    {"codes_table_position_wraps_negative", patched(24, INT32_MAX)},
    {"codes_count_beyond_entries", patched(52, INT32_MAX)},
    {"codes_entry_cut", base().substr(0, 66)},
    {"codes_text_beyond_end", patched(64, 1000)},
    {"codes_text_position_negative", patched(64, -100)},
    {"codes_text_position_wraps_negative", patched(64, INT32_MAX)},
    {"earlier_codes_text_runs_to_end", codes_text_to_end(false)},
    {"last_codes_text_runs_to_end_before_directory", codes_text_to_end_with_directory()},
    {"directory_beyond_end", patched(20, 1000)},
    {"directory_count_huge", patched(20, INT32_MAX)},
    {"sub_table_beyond_end", patched(44, 1000)},
    {"sub_table_position_negative", patched(44, -1)},
    {"sub_count_field_cut_by_end", patched(44, 98)},
    {"sub_count_beyond_entries", patched(80, 1000)},
    {"sub_entry_cut", base().substr(0, 90)},
    {"sub_text_beyond_end", patched(92, 1000)},
    {"sub_text_position_negative", patched(92, -200)},
    {"sub_text_position_wraps_negative", patched(92, INT32_MAX)},
    {"sub_text_runs_into_end", base().substr(0, 98)},
    {"sub_text_char_is_last_byte", base().substr(0, 97)},
};

void PrintTo(const malformed_case& c, std::ostream* os) { *os << c.name; }

class malformed_file : public testing::TestWithParam<malformed_case> {};

TEST_P(malformed_file, is_unknown_and_writes_nothing) {
  const converted c = convert_bytes(GetParam().file);
  EXPECT_EQ(c.result, outcome::unknown_format);
  EXPECT_EQ(c.writes, 0);
}

INSTANTIATE_TEST_SUITE_P(convert, malformed_file, testing::ValuesIn(malformed_cases), loc_test::case_name());

}  // namespace
