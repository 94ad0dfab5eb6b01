// The conversion of whole LOC files in memory: the magic check, the table walk and the
// text form together.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "programs/extract/extract.h"
#include "loc/loc_stream.h"
#include "loc_builder.h"
#include "loc_files.h"
#include "memory_io.h"
#include "xml/pool.h"

namespace {

using loc_test::base_loc;
using loc_test::base_with;
using loc_test::codes_text_to_end;
using loc_test::convert_bytes;
using loc_test::converted;
using loc_test::crlf_lines;
using loc_test::loc_bytes;
using loc_test::make_loc;

TEST(convert, every_kind_of_entry_gives_290_bytes) {
  const std::string file = loc_test::every_kind_of_entry();
  ASSERT_EQ(file.size(), 188u);
  const converted c = convert_bytes(file);
  ASSERT_EQ(c.result, outcome::success);
  EXPECT_EQ(c.text, loc_test::every_kind_of_entry_xml);
  EXPECT_EQ(c.text.size(), 290u);
}

TEST(convert, empty_tables_give_55_bytes) {
  const converted c = convert_bytes(make_loc({}));
  ASSERT_EQ(c.result, outcome::success);
  EXPECT_EQ(c.text, crlf_lines({"<xml game=\"Vesk\">", "\t<sub id=\"codes\"> </sub>", "</xml>", ""}));
  EXPECT_EQ(c.text.size(), 55u);
}

// The codes table's last text runs past offset 66,000, from where reads fail.
TEST(convert, read_failure_in_the_walk_is_unreadable_and_writes_nothing) {
  const std::string file = make_loc({{1, "A"}, {2, std::string(70000, 'x')}, {3, "B"}});
  loc_test::failing_from in(file, 66000);
  loc_test::string_sink out;
  EXPECT_EQ(convert(in, out), outcome::cannot_read_input);
  EXPECT_EQ(out.writes, 0);
  loc_test::memory_source whole(file);
  EXPECT_EQ(convert(whole, out), outcome::success);
}

// Texts of both kinds over several of the stream's blocks, and short ones between them, so
// that reads fail while a text is measured, while it is stored, and while an entry list
// is read, through either cursor.
std::string texts_over_blocks() {
  constexpr size_t block = loc::loc_stream::block_size;
  return make_loc(
      {{1, "A"}, {2, std::string(2 * block + 7, 'x')}, {3, "B"}, {4, std::string(block / 3, 'y')}},
      {{"EN", {{5, std::string(block + 3, 'z')}, {6, "C"}}}, {"FR", {{7, "D"}}}});
}

// A read that fails once, wherever it falls, ends the run as unreadable with nothing written:
// in a valid file, and in a malformed one too, whose bytes were then never seen whole.
TEST(convert, a_read_failing_anywhere_is_unreadable_and_writes_nothing) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"every_kind_of_entry", loc_test::every_kind_of_entry()}, {"texts_over_blocks", texts_over_blocks()}};
  for (const loc_test::malformed_file& f : loc_test::malformed_files()) files.emplace_back(f.name, f.bytes);
  for (const auto& [name, bytes] : files) {
    loc_test::failing_once counted(bytes, 0);
    loc_test::string_sink clean;
    const outcome clean_result = convert(counted, clean);
    EXPECT_NE(clean_result, outcome::cannot_read_input) << name;
    for (int bad = 1; bad <= counted.reads; ++bad) {
      loc_test::failing_once in(bytes, bad);
      loc_test::string_sink out;
      EXPECT_EQ(convert(in, out), outcome::cannot_read_input) << name << ", read " << bad << " failing";
      EXPECT_EQ(out.writes, 0) << name << ", read " << bad << " failing";
    }
  }
}

// A sink that notes, when it is handed the first block of text, how much memory the tree's
// pool holds from the system and how much of it the pool's blocks take.
class pool_watching_sink : public loc_test::string_sink {
 public:
  bool write(const char* data, size_t n) override {
    if (writes == 0) {
      held = xml::pool_held();
      in_blocks = xml::max_pool_size - xml::pool_room();
    }
    return string_sink::write(data, n);
  }
  size_t held = 0;
  size_t in_blocks = 0;
};

// While the text is written, the pool holds the pages its blocks lie in and no more, not
// the rest of the region they were carved from: the writer's buffer, allocated then, has
// all the address space the tree does not use.
TEST(convert, tree_holds_only_its_pages_while_the_text_is_written) {
  // A tree of a block or two of the pool, so that its region (32 MiB, 256 KiB under the
  // sanitizers) holds far more than a page beyond them.
  loc_test::memory_source in(loc_test::one_text_many_times(2, 40 << 10));
  pool_watching_sink out;
  ASSERT_EQ(convert(in, out), outcome::success);
  EXPECT_GT(out.in_blocks, size_t{40} << 10) << "the texts lie in the pool's blocks";
  // A page at most for each mapping (64 KiB on some systems), and the blocks' headers.
  EXPECT_LE(out.held, out.in_blocks + (size_t{64} << 10));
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
    {"base", base_loc(), base_codes + en_sub + tail},
    {"last_codes_text_may_run_to_the_end", codes_text_to_end(true),
     codes_lines({"<string id=\"1\">A</string>", "<string id=\"2\">Tail</string>"}) + tail},
    {"final_pair_zero_as_last_byte", base_loc().substr(0, 99), base_codes + en_sub + tail},
    {"pair_0_1_ends_text", loc_bytes().raw(base_loc()).patch_i32(96, 0x01000043).str(),
     base_codes + en_sub + tail},
    {"pair_0_1_first", loc_bytes().raw(base_loc()).patch_i32(96, 0x00000100).str(),
     base_codes + crlf_lines({"\t<sub id=\"EN\">", "\t\t<string id=\"3\"/>", "\t</sub>"}) + tail},
    {"negative_subdirs", base_with(20, -1), base_codes + tail},
    {"negative_codes_count", base_with(52, -5),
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

class malformed : public testing::TestWithParam<loc_test::malformed_file> {};

TEST_P(malformed, is_unknown_and_writes_nothing) {
  const converted c = convert_bytes(GetParam().bytes);
  EXPECT_EQ(c.result, outcome::unknown_format);
  EXPECT_EQ(c.writes, 0);
}

INSTANTIATE_TEST_SUITE_P(convert, malformed, testing::ValuesIn(loc_test::malformed_files()),
                         loc_test::case_name());

// A source that remembers how far into the file it was read.
class watched_source : public platform::byte_source {
 public:
  explicit watched_source(std::string bytes) : in_(std::move(bytes)) {}
  long long read_at(uint64_t offset, char* buf, size_t n) override {
    const long long got = in_.read_at(offset, buf, n);
    if (got > 0) furthest = std::max(furthest, offset + static_cast<uint64_t>(got));
    return got;
  }
  uint64_t furthest = 0;

 private:
  loc_test::memory_source in_;
};

// Files converted under a 1 MiB ceiling on the pool: a tree that fits is written; one that
// does not, or a text longer than the ceiling, is out of memory with nothing written, and
// a long text is not read much beyond the ceiling (the whole file is 8 MiB).
struct ceiling_case {
  const char* name;
  std::string file;
  outcome result;
};

constexpr size_t test_ceiling = size_t{1} << 20;

const ceiling_case ceiling_cases[] = {
    {"tree_under_the_ceiling", loc_test::one_text_many_times(4, 64 << 10), outcome::success},
    {"codes_entries_naming_one_text", loc_test::one_text_many_times(64, 64 << 10), outcome::out_of_memory},
    {"directory_entries_naming_one_table", loc_test::one_table_everywhere(64, 64, 1024),
     outcome::out_of_memory},
    {"codes_text_longer_than_the_ceiling", make_loc({{1, std::string(8 << 20, 'x')}}),
     outcome::out_of_memory},
    {"sub_text_longer_than_the_ceiling", make_loc({}, {{"EN", {{1, std::string(4 << 20, 'x')}}}}),
     outcome::out_of_memory},
};

void PrintTo(const ceiling_case& c, std::ostream* os) { *os << c.name; }

class memory_ceiling : public testing::TestWithParam<ceiling_case> {
 protected:
  void SetUp() override { xml::set_max_pool_size(test_ceiling); }
  void TearDown() override { xml::set_max_pool_size(xml::max_pool_size); }
};

TEST_P(memory_ceiling, stops_the_tree) {
  const ceiling_case& c = GetParam();
  watched_source in(c.file);
  loc_test::string_sink out;
  EXPECT_EQ(convert(in, out), c.result);
  EXPECT_EQ(out.writes > 0, c.result == outcome::success);
  EXPECT_LT(in.furthest, 3 * test_ceiling);  // a two-byte text takes two bytes of file a byte
  EXPECT_EQ(xml::pool_room(), test_ceiling) << "the pool's blocks are all handed back";
}

INSTANTIATE_TEST_SUITE_P(convert, memory_ceiling, testing::ValuesIn(ceiling_cases), loc_test::case_name());

}  // namespace
