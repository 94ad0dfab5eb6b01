// The read-back of a new file before it is written: the good new file of a small packing is
// taken, and the same file broken in each way a faulty placement could break it is not.
#include "loc/read_back.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "loc/file_map.h"
#include "loc/loc_stream.h"
#include "loc/walk.h"
#include "loc_builder.h"
#include "memory_io.h"

namespace {

using loc_test::loc_bytes;
using loc_test::make_loc;

// Codes (1,"Hello") (2,"B"), sub-directory EN (3,"World"): codes count at 52, entries at
// 60/64 and 68/72, "Hello" at 76, "B" at 82; EN's count at 84, its entry at 92/96, "World"
// at 100; 112 bytes.
const std::string original = make_loc({{1, "Hello"}, {2, "B"}}, {{"EN", {{3, "World"}}}});

const std::string worlds("W\0o\0r\0l\0d\0s\0!\0", 14);

// The new file of "Hello" changed to `hi` (in its place, the rest of it zero) and "World" to
// the pairs `wide` (added at 112, EN's `stroffset` pointed at it), "B" unchanged: by default
// "Hi" and "Worlds!".
std::string good_new_file(const std::string& hi = "Hi", const std::string& wide = worlds) {
  std::string f = loc_bytes().raw(original).patch_i32(96, 112 - 84).raw(wide).zeros(2).str();
  f.replace(76, 6, hi + std::string(6 - hi.size(), '\0'));
  return f;
}

struct broken_file {
  const char* name;
  enum class damage { flip_byte, add_to_field, cut_tail } how;
  size_t at = 0;   // the byte or the field
  int32_t by = 0;  // what is added to the field, or how many bytes are cut
};

void PrintTo(const broken_file& c, std::ostream* os) { *os << c.name; }

using damage = broken_file::damage;

const broken_file broken_files[] = {
    {"byte_of_an_unchanged_text", damage::flip_byte, 82},
    {"byte_of_a_text_changed_in_place", damage::flip_byte, 77},
    {"zero_fill_after_a_text_changed_in_place", damage::flip_byte, 80},
    {"byte_of_a_moved_text", damage::flip_byte, 114},
    {"high_byte_of_a_moved_two_byte_text", damage::flip_byte, 113},
    {"moved_text_position_off_by_one", damage::add_to_field, 96, 1},
    {"unchanged_text_position_off_by_one", damage::add_to_field, 72, 1},
    {"changed_id", damage::add_to_field, 60, 1},
    {"table_name", damage::flip_byte, 28},
    {"codes_count_one_less", damage::add_to_field, 52, -1},
    {"tail_cut_by_its_ending_pair", damage::cut_tail, 0, 2},
    {"tail_cut_by_one_byte", damage::cut_tail, 0, 1},
};

struct packing {
  loc::file_map map;
  loc::text_changes changes;
  std::vector<int32_t> change_of;
};

// The changes of good_new_file(hi, wide).
packing the_packing(const std::string& hi = "Hi", const std::string& wide = worlds) {
  packing p;
  loc_test::memory_source in(original);
  loc::loc_stream loc(in);
  EXPECT_TRUE(loc::read_magic(loc) && loc::map_file(loc, static_cast<int64_t>(original.size()), p.map));
  p.changes.add(2, wide);
  p.changes.add(0, hi);
  p.change_of = {1, -1, 0};
  return p;
}

// Whether the new file `bytes`, held as the original's size of bytes and a tail, reads back.
// The tail is one text, its bytes put after the changes' own, where the read back finds them
// as it finds a moved text's.
bool new_file_reads_back(packing p, const std::string& bytes) {
  const size_t cut = std::min(bytes.size(), original.size());
  const std::vector<char> file(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
  loc::file_tail tail;
  tail.size = bytes.size() - cut;
  tail.texts.push_back({0, static_cast<uint32_t>(p.changes.bytes.size()), static_cast<uint32_t>(tail.size)});
  p.changes.bytes.append(bytes, cut, std::string::npos);
  return loc::reads_back(file, tail, p.map, p.changes, p.change_of);
}

TEST(read_back, takes_the_new_file_as_placed) {
  const packing p = the_packing();
  EXPECT_TRUE(new_file_reads_back(p, good_new_file()));
  // With nothing changed, the original itself.
  packing none = the_packing();
  none.changes = {};
  none.change_of.assign(3, -1);
  EXPECT_TRUE(new_file_reads_back(none, original));
  EXPECT_FALSE(new_file_reads_back(none, good_new_file()));
}

class read_back : public testing::TestWithParam<broken_file> {};

TEST_P(read_back, refuses_a_broken_new_file) {
  const broken_file& c = GetParam();
  std::string bytes = good_new_file();
  switch (c.how) {
    case damage::flip_byte: bytes[c.at] = static_cast<char>(bytes[c.at] ^ 1); break;
    case damage::add_to_field: {
      int32_t v = 0;
      for (int i = 3; i >= 0; --i)
        v = static_cast<int32_t>(static_cast<uint32_t>(v) << 8 | static_cast<unsigned char>(bytes[c.at + i]));
      bytes = loc_bytes().raw(bytes).patch_i32(c.at, v + c.by).str();
      break;
    }
    case damage::cut_tail: bytes.resize(bytes.size() - static_cast<size_t>(c.by)); break;
  }
  EXPECT_FALSE(new_file_reads_back(the_packing(), bytes));
}

INSTANTIATE_TEST_SUITE_P(read_back, read_back, testing::ValuesIn(broken_files), loc_test::case_name());

// A table without entries, its directory entry pointed at other bytes that read as a count of
// zero: every entry still reads back, and only the table's place tells.
TEST(read_back, refuses_an_empty_table_found_elsewhere) {
  // Codes (1,"A") at 52, "A" at 68; EN's table at 70, its count and the 4 bytes after it zero.
  const std::string empty_en = make_loc({{1, "A"}}, {{"EN", {}}});
  ASSERT_EQ(empty_en.size(), 78u);
  loc::file_map map;
  loc_test::memory_source in(empty_en);
  loc::loc_stream loc(in);
  ASSERT_TRUE(loc::read_magic(loc) && loc::map_file(loc, static_cast<int64_t>(empty_en.size()), map));
  const std::vector<char> same(empty_en.begin(), empty_en.end());
  const std::string moved = loc_bytes().raw(empty_en).patch_i32(44, 74).str();
  const std::vector<char> other(moved.begin(), moved.end());
  EXPECT_TRUE(loc::reads_back(same, {}, map, {}, {-1}));
  EXPECT_FALSE(loc::reads_back(other, {}, map, {}, {-1}));
}

// A change whose bytes hold what ends a text, as a faulty encoder would leave them: the new
// file holds every byte of the change where it belongs, but the walk ends the text early,
// and it reads back as a text of other size than the change's.
TEST(read_back, refuses_a_changed_text_that_ends_early) {
  const struct {
    const char* name;
    std::string hi, wide;
  } cases[] = {
      {"codes_text_in_place", std::string("H\0i", 3), worlds},
      {"two_byte_text_moved", "Hi", std::string("W\0\0\x01s\0", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(new_file_reads_back(the_packing(c.hi, c.wide), good_new_file(c.hi, c.wide)));
  }
}

}  // namespace
