// Placing changed texts in a copy of a LOC file: each case's new file read back by the
// extractor's own conversion, which must show the changed texts as reduced and every other
// text as before, with the bytes changed only where a change may change them.
#include "loc/placement.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "loc/file_map.h"
#include "loc/loc_stream.h"
#include "loc/text_bytes.h"
#include "loc/walk.h"
#include "loc_builder.h"
#include "loc_files.h"
#include "memory_io.h"
#include "programs/extract/extract.h"
#include "utf8_text.h"
#include "xml/document.h"
#include "xml/writer.h"

namespace {

using loc::placement_conflict;
using loc::text_kind;
using loc_test::loc_bytes;
using loc_test::make_loc;
using what = placement_conflict::what;

loc::file_map map_of(const std::string& file) {
  loc::file_map map;
  loc_test::memory_source in(file);
  loc::loc_stream loc(in);
  EXPECT_TRUE(loc::read_magic(loc) && loc::map_file(loc, static_cast<int64_t>(file.size()), map));
  return map;
}

// A string of a table, by the table's index in the map and the string's position in it.
struct string_at {
  uint32_t table;
  uint32_t position;
};

uint32_t entry_of(const loc::file_map& map, string_at s) { return map.tables[s.table].first + s.position; }

text_kind kind_of(const loc::file_map& map, uint32_t entry) {
  for (const loc::table_place& t : map.tables)
    if (entry >= t.first && entry < t.first + t.count) return t.kind;
  return text_kind::bytes;
}

struct change {
  string_at string;
  std::u32string text;
};

struct expected_conflict {
  uint32_t change;  // its index in the case's changes
  what kind;
  string_at other;  // for a table's field, the table alone
};

struct placement_case {
  const char* name;
  std::string file;
  std::vector<change> changes;
  // When placed: the figures, and bytes that must be found at given positions.
  size_t in_place = 0, moved = 0, bytes_added = 0;
  std::vector<std::pair<size_t, std::string>> bytes_at = {};
  std::vector<expected_conflict> conflicts = {};
};

void PrintTo(const placement_case& c, std::ostream* os) { *os << c.name; }

std::string le(int32_t v) { return loc_bytes().i32(v).str(); }
std::string with_zeros(std::string s, size_t n) { return s + std::string(n, '\0'); }

// Codes (1,"Hello") (2,"B"), sub-directory EN (3,"World"): codes count at 52, entries at
// 60/64 and 68/72, "Hello" at 76, "B" at 82; EN's count at 84, its entry at 92/96, "World"
// at 100; 112 bytes.
const std::string hello = make_loc({{1, "Hello"}, {2, "B"}}, {{"EN", {{3, "World"}}}});

// Codes only, base 28: entries at 36/40 and 44/48, "Hello" at 52; the second entry's text
// is the "lo" inside it.
const std::string lo_inside_hello =
    loc_bytes().raw(make_loc({{1, "Hello"}, {2, "B"}})).patch_i32(48, 27).str();

// base_loc() with EN's string id 0x41414141 and the second codes text moved onto EN's
// entry, which then reads as "AAAA\x10" (the id, and the low byte of `stroffset`).
const std::string entry_list_in_a_text =
    loc_bytes().raw(make_loc({{1, "A"}, {2, "B"}}, {{"EN", {{0x41414141, "C"}}}})).patch_i32(72, 36).str();

// The codes table (base 52, entries at 60 and 68) and EN's table at 60, whose count is the
// first codes entry's id and whose one entry is the second codes entry's 8 bytes, read from
// another base: codes (1,"A") (2,"B"), EN (2,"C").
std::string overlapping_tables() {
  loc_bytes b;
  b.raw("OLTX").byte(1).zeros(15).i32(1).i32(52 - 16);
  b.raw("EN").zeros(2).zeros(12).i32(60).zeros(4);
  b.i32(2).zeros(4);
  b.i32(1).i32(24);  // at 60
  b.i32(2).i32(26);  // at 68
  b.text("A").text("B").zeros(6).wide_text("C");
  return b.str();
}

// A codes text "ABCD" at 68 and EN's one text starting inside it at 69: the pairs B C, D 0,
// then the ending pair 0 0 of three bytes that nothing reads; EN's table at 76. 92 bytes.
std::string pairs_text_inside_and_past_a_codes_text() {
  loc_bytes b;
  b.raw("OLTX").byte(1).zeros(15).i32(1).i32(52 - 16);
  b.raw("EN").zeros(2).zeros(12).i32(76).zeros(4);
  b.i32(1).zeros(4).i32(1).i32(68 - 52);  // at 52
  b.text("ABCD").zeros(3);                // at 68
  b.i32(1).zeros(4).i32(2).i32(69 - 76);  // at 76
  return b.str();
}

// A codes table at 12 whose one entry is the header's `subdirs` (0) and `strcodesbeg` (-4):
// its empty text is read at 8.
std::string entry_in_the_header() {
  return loc_bytes().raw("OLTX").byte(1).zeros(7).i32(1).zeros(4).i32(0).i32(-4).str();
}

const placement_case placement_cases[] = {
    {"no_changes", hello, {}, 0, 0, 0},
    {"shorter_and_equal_in_place_with_zero_fill",
     hello,
     {{{0, 0}, U"Hi"}, {{0, 1}, U"C"}, {{1, 0}, U"Wo"}},
     3,
     0,
     0,
     {{76, with_zeros("Hi", 4)}, {82, with_zeros("C", 1)}, {100, with_zeros(std::string("W\0o", 3), 9)}}},
    {"longer_moved",
     hello,
     {{{0, 0}, U"Hello there"}},
     0,
     1,
     12,
     {{64, le(60)}, {112, with_zeros("Hello there", 1)}}},
    {"pairs_moved_to_an_even_position",
     hello,
     {{{0, 1}, U"BB"}, {{1, 0}, U"Worlds"}},
     0,
     2,
     18,
     {{72, le(112 - 52)},
      {96, le(116 - 84)},
      {112, with_zeros("BB", 2)},
      {116, std::string("W\0o\0r\0l\0d\0s\0\0\0", 14)}}},
    {"identical_added_texts_stored_once",
     loc_test::base_loc(),
     {{{0, 0}, U"Same"}, {{0, 1}, U"Same"}, {{1, 0}, U"Same"}},
     0,
     3,
     16,
     {{64, le(100 - 52)}, {72, le(100 - 52)}, {92, le(106 - 80)}}},
    {"shared_text_moved",
     loc_test::one_text_many_times(3, 5),
     {{{0, 1}, U"ab"}},
     0,
     1,
     3,
     {{48, le(66 - 28)}}},
    {"text_inside_another_text_moved", lo_inside_hello, {{{0, 1}, U"L"}}, 0, 1, 2},
    {"text_holding_another_text_moved", lo_inside_hello, {{{0, 0}, U"Hi"}}, 0, 1, 3},
    {"overlapping_changes_both_moved", lo_inside_hello, {{{0, 0}, U"Hi"}, {{0, 1}, U"L"}}, 0, 2, 5},
    {"text_over_an_entry_list_moved", entry_list_in_a_text, {{{0, 1}, U"x"}}, 0, 1, 2},
    {"pairs_text_starting_inside_a_codes_text_moved",
     pairs_text_inside_and_past_a_codes_text(),
     {{{1, 0}, U"Z"}},
     0,
     1,
     4,
     {{68, std::string("ABCD\0\0\0\0", 8)}, {88, le(92 - 76)}, {92, std::string("Z\0\0\0", 4)}}},
    {"codes_text_under_a_pairs_text_moved",
     pairs_text_inside_and_past_a_codes_text(),
     {{{0, 0}, U"AZ"}},
     0,
     1,
     3,
     {{68, std::string("ABCD\0", 5)}, {64, le(92 - 52)}, {92, std::string("AZ\0", 3)}}},
    {"entry_list_inside_a_text_refused",
     entry_list_in_a_text,
     {{{1, 0}, U"CCC"}},
     0,
     0,
     0,
     {},
     {{0, what::entry_text, {0, 1}}}},
    {"overlapping_table_at_another_base_refused",
     overlapping_tables(),
     {{{1, 0}, U"CCC"}, {{0, 1}, U"BBB"}, {{0, 0}, U"AAA"}},
     0,
     0,
     0,
     {},
     {{1, what::entry_fields, {1, 0}}, {0, what::entry_fields, {0, 1}}}},
    {"entry_in_the_header_refused",
     entry_in_the_header(),
     {{{0, 0}, U"Hi"}},
     0,
     0,
     0,
     {},
     {{0, what::file_header, {0, 0}}}},
    {"last_text_without_its_zero_gets_one_before_the_tail",
     loc_test::codes_text_to_end(true),
     {{{0, 0}, U"Longer"}},
     0,
     1,
     8,
     {{40, le(59 - 28)}, {57, std::string("l\0Longer\0", 9)}}},
    {"last_text_without_its_zero_moved", loc_test::codes_text_to_end(true), {{{0, 1}, U"Tails"}}, 0, 1, 6},
    {"last_text_without_its_zero_shorter_in_place",
     loc_test::codes_text_to_end(true),
     {{{0, 1}, U"Tai"}},
     1,
     0,
     0,
     {{54, std::string("Tai\0", 4)}}},
};

// What the extractor must show for the new file: every text as the original shows it, but
// the changed ones, which show their new bytes as reduced; written by the extractor's own
// writer.
std::string expected_xml(const loc::file_map& map, const std::string& file,
                         const std::vector<std::pair<uint32_t, std::string>>& reduced) {
  xml::tree_document doc;
  for (uint32_t t = 0; t < map.tables.size(); ++t) {
    const loc::table_place& table = map.tables[t];
    const xml::sub_element sub = t == 0 ? xml::start_tree(doc) : xml::start_sub(doc, table.name);
    for (uint32_t e = table.first; e < table.first + table.count; ++e) {
      const loc::entry_place& entry = map.entries[e];
      std::string text;
      for (uint32_t i = 0; i < entry.size; ++i)
        text += file[entry.text_at + (table.kind == text_kind::bytes ? i : 2 * i)];
      for (const auto& [changed, bytes] : reduced)
        if (changed == e) text = bytes;
      const char* pooled = xml::stralloc(doc, text);
      xml::append_string(doc, sub, {pooled, text.size()}, entry.id);
    }
  }
  loc_test::string_sink out;
  EXPECT_TRUE(xml::write_document(doc, out));
  return out.text;
}

class placement : public testing::TestWithParam<placement_case> {};

TEST_P(placement, reads_back_as_changed) {
  const placement_case& c = GetParam();
  const loc::file_map map = map_of(c.file);
  loc::text_changes changes;
  std::vector<std::pair<uint32_t, std::string>> reduced;
  for (const change& ch : c.changes) {
    const uint32_t e = entry_of(map, ch.string);
    const text_kind kind = map.tables[ch.string.table].kind;
    std::string bytes;
    ASSERT_EQ(loc::append_utf8_text(kind, loc_test::utf8_of(ch.text), bytes).fault, loc::char_fault::none);
    std::string shown;
    loc::reduce_text(kind, bytes, shown);
    reduced.emplace_back(e, shown);
    changes.add(e, bytes);
  }
  std::vector<char> file(c.file.begin(), c.file.end());
  loc::placement_figures figures;
  std::vector<placement_conflict> conflicts;
  loc::file_tail tail;
  const bool placed = loc::place_texts(map, changes, file, tail, figures, conflicts);

  if (!c.conflicts.empty()) {
    EXPECT_FALSE(placed);
    EXPECT_EQ(std::string(file.begin(), file.end()), c.file) << "a refused placement leaves the file";
    ASSERT_EQ(conflicts.size(), c.conflicts.size());
    for (size_t i = 0; i < conflicts.size(); ++i) {
      const expected_conflict& x = c.conflicts[i];
      EXPECT_EQ(conflicts[i].entry, changes.list[x.change].entry) << i;
      EXPECT_EQ(conflicts[i].kind, x.kind) << i;
      const bool names_an_entry = x.kind == what::entry_text || x.kind == what::entry_fields;
      if (names_an_entry) {
        EXPECT_EQ(conflicts[i].other, entry_of(map, x.other)) << i;
      }
    }
    return;
  }
  ASSERT_TRUE(placed);
  EXPECT_TRUE(conflicts.empty());
  EXPECT_EQ(figures.changed, c.changes.size());
  EXPECT_EQ(figures.in_place, c.in_place);
  EXPECT_EQ(figures.moved, c.moved);
  EXPECT_EQ(figures.bytes_added, c.bytes_added);
  const std::string out = std::string(file.begin(), file.end()) + tail.whole(changes.bytes);
  ASSERT_EQ(out.size(), c.file.size() + c.bytes_added);
  for (const auto& [at, bytes] : c.bytes_at) EXPECT_EQ(out.substr(at, bytes.size()), bytes) << "at " << at;

  const loc_test::converted back = loc_test::convert_bytes(out);
  ASSERT_EQ(back.result, outcome::success);
  EXPECT_EQ(back.text, expected_xml(map, c.file, reduced));

  // Within the old file, only a changed text's place or a moved entry's `stroffset` differs.
  std::vector<bool> may_differ(c.file.size(), false);
  for (const loc::text_change& tc : changes.list) {
    const loc::entry_place& entry = map.entries[tc.entry];
    const bool moved = out.compare(entry.at + 4, 4, c.file, entry.at + 4, 4) != 0;
    int64_t from = entry.at + 4, size = 4;
    if (!moved) {
      from = entry.text_at;
      size = loc::place_size(map, kind_of(map, tc.entry), entry);
    }
    for (int64_t i = from; i < from + size; ++i) may_differ[i] = true;
  }
  for (size_t i = 0; i < c.file.size(); ++i)
    if (!may_differ[i]) {
      ASSERT_EQ(out[i], c.file[i]) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(place_texts, placement, testing::ValuesIn(placement_cases), loc_test::case_name());

// The new file may reach 2,147,483,647 bytes, the last size whose every byte a 32-bit
// position reaches, and not one byte more. The map is told the file is that large; the
// bytes are those of a small one, which is enough for the decision and the tail.
TEST(place_texts, growth_up_to_the_last_32_bit_position) {
  const struct {
    int64_t file_size;
    bool placed;
  } cases[] = {{INT32_MAX - 12, true}, {INT32_MAX - 11, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_size);
    loc::file_map map = map_of(hello);
    map.file_size = c.file_size;
    loc::text_changes changes;
    changes.add(0, "Hello there");  // 11 bytes and its zero
    std::vector<char> file(hello.begin(), hello.end());
    loc::placement_figures figures;
    std::vector<placement_conflict> conflicts;
    loc::file_tail tail;
    ASSERT_EQ(loc::place_texts(map, changes, file, tail, figures, conflicts), c.placed);
    if (c.placed) {
      EXPECT_EQ(figures.bytes_added, 12u);
      EXPECT_EQ(c.file_size + static_cast<int64_t>(tail.size), INT32_MAX);
      EXPECT_EQ(std::string(file.begin() + 64, file.begin() + 68), le(INT32_MAX - 12 - 52));
      continue;
    }
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].kind, what::file_too_large);
    EXPECT_EQ(conflicts[0].entry, 0u);
    EXPECT_EQ(std::string(file.begin(), file.end()), hello);
  }
}

// The tail read a window at a time, in order and out of order, as the read back and the
// writer read it: every window of a tail of three texts (one empty) with zeros between and
// after them is the bytes it holds there, wherever the previous read left off.
TEST(file_tail, reads_every_window_wherever_the_last_read_ended) {
  const std::string changed = "xxABCyyDEFGzz";
  loc::file_tail tail;
  tail.texts = {{1, 2, 3}, {5, 0, 0}, {6, 7, 4}};
  tail.size = 12;
  const std::string expected("\0ABC\0\0DEFG\0\0", 12);
  size_t next = 0;
  for (size_t from = 0; from <= tail.size; ++from) {
    for (size_t n = 0; from + n <= tail.size; ++n) {
      for (size_t start : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, next}) {
        size_t hint = start;
        std::string out(n, '?');
        tail.copy(changed, from, &out[0], n, hint);
        EXPECT_EQ(out, expected.substr(from, n)) << from << "+" << n << " from text " << start;
        next = hint;
      }
    }
  }
  EXPECT_EQ(tail.whole(changed), expected);
}

// A long text given to many entries is held once; a short one, or a long one that differs
// in its last byte, is held again.
TEST(text_changes, hold_a_long_text_once_however_many_entries_take_it) {
  const std::string long_text(loc::text_changes::shared_from, 'L');
  std::string other = long_text;
  other.back() = 'M';
  loc::text_changes changes;
  changes.add(0, long_text);
  changes.add(1, "short");
  changes.add(2, long_text);
  changes.add(3, "short");
  const size_t from = changes.bytes.size();
  changes.bytes += long_text;  // written in place by the caller, as a decoder does
  changes.add_last(4, from);
  changes.add(5, other);
  EXPECT_EQ(changes.bytes.size(), 2 * long_text.size() + 2 * 5);
  const std::string expected[] = {long_text, "short", long_text, "short", long_text, other};
  ASSERT_EQ(changes.list.size(), 6u);
  for (uint32_t c = 0; c < 6; ++c) {
    EXPECT_EQ(changes.list[c].entry, c);
    EXPECT_EQ(changes.bytes_of(changes.list[c]), expected[c]) << c;
  }
  EXPECT_EQ(changes.list[2].at, changes.list[0].at);
  EXPECT_EQ(changes.list[4].at, changes.list[0].at);
}

}  // namespace
